; The Quorvex installer. Built by scripts/make-package with makensis:
;   makensis -DVERSION=1.0.0 -DARCH=i686|x86_64 -DSTAGE=<folder with the stripped images>
;            -DICON=<Quorvex.ico> -DOUTFILE=<setup.exe> installer/Quorvex.nsi
;
; Installs for the whole machine (Program Files, needs administrator rights)
; or for the current user (no rights needed); /AllUsers and /CurrentUser pick
; the mode on the command line, a page asks otherwise. /S installs silently,
; /Desktop adds the desktop shortcut in a silent install. The uninstaller keeps
; the player's data folder unless they say yes (or pass /RemoveData with /S).
;
; The engine keeps its cookie file, cookies.dat, in the program's working
; folder, so the shortcuts start it in a per-user data folder,
; %LOCALAPPDATA%\Quorvex, never in the install folder, where a user cannot write.

Unicode true
!if "${ARCH}" == "x86_64"
  Target amd64-unicode
!else
  Target x86-unicode
!endif
; The release uses LZMA; the tests build an older version's installer with zlib, quicker to make.
!ifndef COMPRESSOR
  !define COMPRESSOR lzma
!endif
SetCompressor /SOLID ${COMPRESSOR}
ManifestDPIAware true

!define PRODUCT "Quorvex"
!define PUBLISHER "Quorvex"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvex"
; Read by MultiUser: which mode an earlier install used, and where it went.
!define SETTINGS_KEY "Software\Quorvex"
!define ACTIVE_SETUP_KEY "Software\Microsoft\Active Setup\Installed Components\Quorvex"
!define DATA_SUBDIR "Quorvex"
; The shortcuts' working folder, expanded by the shell for whoever starts them.
!define DATA_DIR_UNEXPANDED "%LOCALAPPDATA%\${DATA_SUBDIR}"
; Exit codes of a silent run that did not install.
!define EXIT_PROGRAM_RUNNING 3
!define EXIT_FILE_NOT_WRITTEN 4

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallFolder"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallFolder"
!if "${ARCH}" == "x86_64"
  !define MULTIUSER_USE_PROGRAMFILES64
!endif
!define MULTIUSER_INSTALLMODE_FUNCTION OnModeChosen
!define MULTIUSER_INSTALLMODE_UNFUNCTION un.OnModeChosen

!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Var RootKey     ; "HKLM" or "HKCU", to match the mode
Var DataDir     ; this user's data folder, expanded
Var RemoveData  ; "1" when the uninstaller also removes the data folder

; Both modes and both halves keep the registry in the view that matches the images.
!macro UseRegView
  !if "${ARCH}" == "x86_64"
    SetRegView 64
  !else
    SetRegView 32
  !endif
!macroend

Function OnModeChosen
  ${If} $MultiUser.InstallMode == "AllUsers"
    StrCpy $RootKey "HKLM"
  ${Else}
    StrCpy $RootKey "HKCU"
  ${EndIf}
FunctionEnd

Function un.OnModeChosen
  ${If} $MultiUser.InstallMode == "AllUsers"
    StrCpy $RootKey "HKLM"
  ${Else}
    StrCpy $RootKey "HKCU"
  ${EndIf}
FunctionEnd

; Sets $DataDir to the data folder of the user running this, whatever the mode.
!macro FindDataDir
  Push $0
  StrCpy $0 $MultiUser.InstallMode
  SetShellVarContext current
  StrCpy $DataDir "$LOCALAPPDATA\${DATA_SUBDIR}"
  ${If} $0 == "AllUsers"
    SetShellVarContext all
  ${EndIf}
  Pop $0
!macroend

; A running copy holds its program file open: it cannot be opened for writing
; then (its engine, loaded from beside it, is held as long). Asks the player to
; close it; a silent run, or one the player cancels, ends with
; EXIT_PROGRAM_RUNNING and changes nothing.
!macro RefuseWhileRunning UN
  Function ${UN}RefuseWhileRunning
    Push $0
    retry:
    ${If} ${FileExists} "$INSTDIR\Quorvex.exe"
      ClearErrors
      FileOpen $0 "$INSTDIR\Quorvex.exe" a
      ${If} ${Errors}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
          "Quorvex is running from $INSTDIR.$\r$\n$\r$\nClose Quorvex (its main window's close button), then press Retry." \
          /SD IDCANCEL IDRETRY retry
        DetailPrint "Quorvex is running from $INSTDIR: nothing was changed."
        SetErrorLevel ${EXIT_PROGRAM_RUNNING}
        Quit
      ${EndIf}
      FileClose $0
    ${EndIf}
    Pop $0
  FunctionEnd
!macroend
!insertmacro RefuseWhileRunning ""
!insertmacro RefuseWhileRunning "un."

Section "Quorvex (required)" SecProgram
  SectionIn RO
  Call RefuseWhileRunning
  !insertmacro FindDataDir

  ; The uninstaller and its entry come first: an install stopped halfway can
  ; still be removed from Apps & features. The uninstaller removes only the
  ; files named below, so it is safe to run whatever was copied before the stop.
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallFolder" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\Quorvex.exe$\",0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
    "$\"$INSTDIR\Uninstall.exe$\" /$MultiUser.InstallMode"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
    "$\"$INSTDIR\Uninstall.exe$\" /$MultiUser.InstallMode /S"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

  ; A file that cannot be written (held open by another program) asks Abort /
  ; Retry / Ignore; one ignored, or any in a silent run, stops the install with
  ; EXIT_FILE_NOT_WRITTEN rather than leave a program without its engine.
  ClearErrors
  File "${STAGE}\Quorvex.exe"
  File "${STAGE}\Pellium.dll"
  ${If} ${Errors}
    DetailPrint "A file could not be written into $INSTDIR; run Uninstall.exe there or install again."
    MessageBox MB_OK|MB_ICONSTOP "A file could not be written into $INSTDIR (is another program using it?).$\r$\n$\r$\nInstall again once it is free." /SD IDOK
    SetErrorLevel ${EXIT_FILE_NOT_WRITTEN}
    Quit
  ${EndIf}

  ; The data folder is this user's; other users of a machine-wide install get
  ; theirs at their next logon, through Active Setup.
  CreateDirectory "$DataDir"
  ${If} $MultiUser.InstallMode == "AllUsers"
    WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "" "${PRODUCT}"
    WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "Version" "1"
    WriteRegExpandStr HKLM "${ACTIVE_SETUP_KEY}" "StubPath" \
      "$\"%SystemRoot%\System32\cmd.exe$\" /c if not exist $\"${DATA_DIR_UNEXPANDED}$\" mkdir $\"${DATA_DIR_UNEXPANDED}$\""
  ${EndIf}

  ; CreateShortcut takes its working folder from $OUTDIR: the unexpanded form,
  ; so that each user who starts it gets their own folder.
  StrCpy $OUTDIR "${DATA_DIR_UNEXPANDED}"
  CreateShortcut "$SMPROGRAMS\Quorvex.lnk" "$INSTDIR\Quorvex.exe" "" "$INSTDIR\Quorvex.exe" 0
  StrCpy $OUTDIR "$INSTDIR"

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section /o "Desktop shortcut" SecDesktop
  StrCpy $OUTDIR "${DATA_DIR_UNEXPANDED}"
  CreateShortcut "$DESKTOP\Quorvex.lnk" "$INSTDIR\Quorvex.exe" "" "$INSTDIR\Quorvex.exe" 0
  StrCpy $OUTDIR "$INSTDIR"
SectionEnd

Function .onInit
  !insertmacro UseRegView
  !insertmacro MULTIUSER_INIT
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/Desktop" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecDesktop} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro UseRegView
  !insertmacro MULTIUSER_UNINIT
  StrCpy $RemoveData ""
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/RemoveData" $1
  ${IfNot} ${Errors}
    StrCpy $RemoveData "1"
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.RefuseWhileRunning
  !insertmacro FindDataDir

  Delete "$SMPROGRAMS\Quorvex.lnk"
  Delete "$DESKTOP\Quorvex.lnk"
  ; Only what the installer put there: a folder the player chose keeps anything else.
  Delete "$INSTDIR\Quorvex.exe"
  Delete "$INSTDIR\Pellium.dll"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"

  ${If} $MultiUser.InstallMode == "AllUsers"
    DeleteRegKey HKLM "${ACTIVE_SETUP_KEY}"
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegValue SHCTX "${SETTINGS_KEY}" "InstallFolder"
  DeleteRegKey /ifempty SHCTX "${SETTINGS_KEY}"

  ${If} $RemoveData != "1"
  ${AndIf} ${FileExists} "$DataDir\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 \
      "Also remove your Quorvex data ($DataDir)?$\r$\n$\r$\nIt holds the browser engine's cookie file. Choose No to keep it for a later install." \
      /SD IDNO IDNO keep
    StrCpy $RemoveData "1"
    keep:
  ${EndIf}
  ${If} $RemoveData == "1"
    RMDir /r "$DataDir"
  ${EndIf}
SectionEnd
