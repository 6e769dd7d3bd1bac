; The Windows installer of Pelloran, made by installer.sh with makensis. A per-user
; installation: no administrator rights, the program under the user's local programs
; folder, a Start menu shortcut, an uninstaller registered for the user, and Pelloran
; offered in "Open with" for TIFF files without taking over their default program.
; Both the installer and the uninstaller run silently with /S.
; Neither touches a Pelloran that is running from the installation folder (the window
; program or the driver): interactive, they ask to close it; silent, they exit with
; status 2 and change nothing. A file that cannot be replaced is an error, never a
; success with the old file left in place.
;
; Defined by installer.sh: VERSION, VIVERSION (four numbers), ICON (the program's icon), STAGE (the unpacked bundle), OUTFILE, FILELIST
; (the Delete and RMDir lines for exactly the files installed).
; A 64-bit installer for a 64-bit program: no file system or registry redirection.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define APP "Pelloran"
!define PUBLISHER "Quillmere"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelloran"
!define APPLICATION_KEY "Software\Classes\Applications\Pelloran.exe"
!define PROGID "Quillmere.Pelloran.tiff"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP} ${VERSION}"
VIProductVersion "${VIVERSION}"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${APP} ${VERSION} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Pelloran.exe"
; The GPL is no end-user agreement: it grants rights and asks nothing of someone who only
; installs or uses the program. The page informs; there is nothing to accept.
!define MUI_PAGE_HEADER_TEXT "Licence"
!define MUI_PAGE_HEADER_SUBTEXT "Pelloran is free software."
!define MUI_LICENSEPAGE_TEXT_TOP "Pelloran is free software under the GNU General Public License, version 3 or later."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You need not agree to anything to install or use Pelloran. The licence tells what you may do when you copy, change or pass it on. Click Next to continue."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${STAGE}/licenses/Pelloran/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Whether a program of the installation folder is running: Windows lets nobody open a
; running program's file for writing. Interactive, the user is asked to close it and
; try again (or to cancel); silent, the (un)installer ends with status 2 before it has
; changed anything.
!macro CHECK_NOT_RUNNING UN
Function ${UN}CheckNotRunning
  retry:
  StrCpy $1 ""
  ${If} ${FileExists} "$INSTDIR\Pelloran.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\Pelloran.exe" a
    ${If} ${Errors}
      StrCpy $1 "Pelloran"
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\pelloran-convert.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\pelloran-convert.exe" a
    ${If} ${Errors}
      StrCpy $1 "Pelloran (pelloran-convert)"
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
  ${If} $1 == ""
    Return
  ${EndIf}
  ${If} ${Silent}
    DetailPrint "$1 is running from $INSTDIR: nothing was changed."
    SetErrorLevel 2
    Quit
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$1 is running from $INSTDIR.$\r$\nClose it, then click Retry. Cancel leaves everything as it is." IDRETRY retry
  SetErrorLevel 2
  Quit
FunctionEnd
!macroend
!insertmacro CHECK_NOT_RUNNING ""
!insertmacro CHECK_NOT_RUNNING "un."

Section "Pelloran"
  Call CheckNotRunning
  SetOutPath "$INSTDIR"
  SetOverwrite on
  ClearErrors
  File /r "${STAGE}/*"
  IfErrors 0 +4
    DetailPrint "Some files of $INSTDIR could not be replaced."
    SetErrorLevel 2
    Abort "Some files of $INSTDIR could not be replaced: is Pelloran running? Close it and run the installer again."
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\Pelloran.exe" "" "$INSTDIR\Pelloran.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Pelloran.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; The size shown in the list of installed programs, in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ; "Open with": Pelloran as an application that supports TIFF files, and as one of the
  ; programs offered for them. The types' own default program is left alone.
  WriteRegStr HKCU "${APPLICATION_KEY}" "FriendlyAppName" "${APP}"
  WriteRegStr HKCU "${APPLICATION_KEY}\SupportedTypes" ".tif" ""
  WriteRegStr HKCU "${APPLICATION_KEY}\SupportedTypes" ".tiff" ""
  WriteRegStr HKCU "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\Pelloran.exe" "%1"'
  WriteRegStr HKCU "Software\Classes\${PROGID}" "" "TIFF image"
  WriteRegStr HKCU "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\Pelloran.exe,0"
  WriteRegStr HKCU "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\Pelloran.exe" "%1"'
  WriteRegStr HKCU "Software\Classes\.tif\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKCU "Software\Classes\.tiff\OpenWithProgids" "${PROGID}" ""
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  Call un.CheckNotRunning
  ; Exactly the files the installer put there: anything else in the folder stays.
  !include "${FILELIST}"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP}.lnk"

  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${APPLICATION_KEY}"
  DeleteRegKey HKCU "Software\Classes\${PROGID}"
  DeleteRegValue HKCU "Software\Classes\.tif\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "Software\Classes\.tif\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "Software\Classes\.tif"
  DeleteRegValue HKCU "Software\Classes\.tiff\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "Software\Classes\.tiff\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "Software\Classes\.tiff"
  ; Keys the installer may have made on the way, when nothing else is in them now.
  DeleteRegKey /ifempty HKCU "Software\Classes\Applications"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  ; The user's settings (Software\VB and VBA Program Settings\Quillmere) stay.
SectionEnd
