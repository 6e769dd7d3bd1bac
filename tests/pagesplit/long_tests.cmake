# Read by ctest after the discovered tests of this folder: the slowest tests of an
# ordinary build get the label "long" besides "heavy". ./test.sh leaves them
# out (ctest -LE long); .ci/run runs them (ctest -L long); a sanitizer run leaves out
# "heavy", and so these too.
set_tests_properties(pagesplit.PageOrder.EighteenThousandPagesPastZzzInPageOrder
                     PROPERTIES LABELS "heavy;long")
