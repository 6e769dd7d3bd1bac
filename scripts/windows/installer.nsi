; The Windows installer of Pelloran, made by installer.sh with makensis. A per-user
; installation: no administrator rights, the program under the user's local programs
; folder, a Start menu shortcut, an uninstaller registered for the user, and Pelloran
; offered in "Open with" for TIFF files without taking over their default program.
; Both the installer and the uninstaller run silently with /S.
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
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\Pelloran.exe"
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

Section "Pelloran"
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File /r "${STAGE}/*"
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
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  ; The user's settings (Software\VB and VBA Program Settings\Quillmere) stay.
SectionEnd
