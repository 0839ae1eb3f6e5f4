; The installer of Sample App 2.1, the worked example of docs/shipping-uninst.md.
;
; It installs the staging folder as it is, uninst.exe and its log included (make-installer.sh
; puts them there first), and then records what it did: the vendor's shared library with its
; count, an INI entry, registry keys and the uninstall entry. It writes no uninstaller of its
; own: uninst.exe and the log undo all of it. Everything it writes into the registry is listed
; in keys.reg, from which the log's J lines come.
;
; makensis -DSTAGING=DIR -DSHARED=DIR -DINSTALL_DIR=DIR -DVENDOR_DIR=DIR -DOUTFILE=FILE sample.nsi
; INSTALL_DIR and VENDOR_DIR are the Windows folders the log names: make-installer.sh gives
; uninst-log and makensis the same ones.

Unicode true
!ifndef STAGING | SHARED | INSTALL_DIR | VENDOR_DIR | OUTFILE
  !error "build with make-installer.sh, which defines STAGING, SHARED, INSTALL_DIR, VENDOR_DIR and OUTFILE"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\SampleApp"
!define SHARED_DLLS "Software\Microsoft\Windows\CurrentVersion\SharedDLLs"

Name "Sample App 2.1"
OutFile "${OUTFILE}"
InstallDir "${INSTALL_DIR}"
RequestExecutionLevel admin
ShowInstDetails show
; No directory page: the log was written on the build machine for this one folder.
Page instfiles

Function .onInit
  ; /D= on the command line would put the product where the log does not look.
  StrCmp $INSTDIR "${INSTALL_DIR}" done
    MessageBox MB_ICONSTOP "Sample App can only be installed in ${INSTALL_DIR}." /SD IDOK
    Abort
  done:
FunctionEnd

Section
  ; The product: the staging folder, uninst.exe and its log included.
  SetOutPath "$INSTDIR"
  File /r "${STAGING}\*"
  SetFileAttributes "$INSTDIR\license.txt" READONLY

  ; The vendor's shared library. Every product that installs it adds one to its count, so
  ; that the last one to leave takes it away (the log's K line gives this share back).
  SetOutPath "${VENDOR_DIR}"
  File "${SHARED}\samplib.dll"
  ReadRegDWORD $0 HKLM "${SHARED_DLLS}" "${VENDOR_DIR}\samplib.dll"
  IntOp $0 $0 + 1
  WriteRegDWORD HKLM "${SHARED_DLLS}" "${VENDOR_DIR}\samplib.dll" $0

  ; A section of the vendor's INI file, which the vendor's other products share (M line).
  WriteINIStr "${VENDOR_DIR}\vendor.ini" "Sample App" "Path" "$INSTDIR"
  WriteINIStr "${VENDOR_DIR}\vendor.ini" "Sample App" "Version" "2.1"

  ; Registry keys and values: keys.reg lists every one of them.
  WriteRegStr HKLM "Software\Sample Vendor" "Sample App" "2.1"
  WriteRegStr HKLM "Software\Sample Vendor\Sample App" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "Software\Sample Vendor\Sample App" "Version" "2.1"
  WriteRegDWORD HKLM "Software\Sample Vendor\Sample App\Plugins\Export" "Enabled" 1
  WriteRegStr HKCU "Software\Sample Vendor\Sample App\Settings" "Language" "en"
  WriteRegDWORD HKCU "Software\Sample Vendor\Sample App\Settings" "WindowLeft" 10
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\App Paths\SampleApp.exe" "" "$INSTDIR\SampleApp.exe"
  WriteRegStr HKCR ".sampledoc" "" "SampleApp.Document"
  WriteRegStr HKCR "SampleApp.Document" "" "Sample App Document"
  WriteRegStr HKCR "SampleApp.Document\shell\open\command" "" '"$INSTDIR\SampleApp.exe" "%1"'

  ; The uninstall entry: what Programs and Features shows and starts. The quiet command is
  ; the one a deployment tool runs: /VERYSILENT removes without a question, a box or a window.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Sample App 2.1"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "2.1"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Sample Vendor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninst.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninst.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninst.exe" /VERYSILENT'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd
