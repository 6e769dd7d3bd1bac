#pragma once

namespace pelloran {

class DeliveredSources;
class ListPlan;
class WorkList;
struct DriverCommand;

// Reads the whole list of a command line, its FILE arguments and then its --files-from
// list, in list order, and adds every source to the plan, whatever part of it is this
// worker's: the names and the files protected are the whole list's. This worker's part
// (its --shard, less what a --resume report records as delivered) goes into rows with
// its output bases. Returns how many sources of its shard the reports let it skip.
// Raises a Failure when the list cannot be read.
int ReadWholeList(const DriverCommand& command, const DeliveredSources& done, ListPlan& plan,
                  WorkList& rows);

}  // namespace pelloran
