; Movra's Windows installer: a per-user install that needs no administrator rights, so the
; updater can run it silently (/S) while the user works. make-installer.sh passes the defines.
Unicode true
Target amd64-unicode
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!ifndef VERSION | VERSION4 | EXE | ICON | OUTFILE
  !error "make-installer.sh defines VERSION, VERSION4, EXE, ICON and OUTFILE"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Movra"
; The movra:// scheme exactly as the program itself writes it at every start.
!define SCHEME_KEY "Software\Classes\movra"
!define SHORTCUT "$SMPROGRAMS\Movra.lnk"

Name "Movra"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Movra"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ManifestDPIAware true
AllowSkipFiles off
BrandingText "Movra ${VERSION}"

VIProductVersion "${VERSION4}"
VIAddVersionKey "ProductName" "Movra"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Movra setup"
VIAddVersionKey "CompanyName" "Movra"
VIAddVersionKey "LegalCopyright" "Movra"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\movra.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Movra"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Windows refuses to open a running program's file for writing, which is how a copy that is
; still running shows. Sets $0 to 1 when movra.exe in $INSTDIR is in use.
!macro MOVRA_IN_USE
  StrCpy $0 0
  ${If} ${FileExists} "$INSTDIR\movra.exe"
    ClearErrors
    FileOpen $1 "$INSTDIR\movra.exe" a
    ${If} ${Errors}
      StrCpy $0 1
    ${Else}
      FileClose $1
    ${EndIf}
  ${EndIf}
!macroend

Section "Movra"
  SetOutPath "$INSTDIR"
  ; Left by the previous update; its copy has ended by now, or the file stays until the next.
  Delete "$INSTDIR\movra.exe.old"
  !insertmacro MOVRA_IN_USE
  ${If} $0 == 1
    ${If} ${Silent}
      ; The updater runs this while its copy waits to restart: a running program's file can
      ; be renamed though not replaced, so the new one takes its name and the restart starts it.
      ClearErrors
      Rename "$INSTDIR\movra.exe" "$INSTDIR\movra.exe.old"
      ${If} ${Errors}
        SetErrorLevel 2
        Abort "movra.exe is in use and could not be moved aside"
      ${EndIf}
    ${Else}
      ${Do}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Movra is running. Close it, then choose Retry." IDRETRY +2
        Abort "Movra is still running"
        !insertmacro MOVRA_IN_USE
      ${LoopWhile} $0 == 1
    ${EndIf}
  ${EndIf}

  File "/oname=movra.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\movra.exe" "" "$INSTDIR\movra.exe" 0

  WriteRegStr HKCU "${SCHEME_KEY}" "" "URL:movra protocol"
  WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${SCHEME_KEY}\DefaultIcon" "" "$INSTDIR\movra.exe,0"
  WriteRegStr HKCU "${SCHEME_KEY}\shell\open\command" "" '"$INSTDIR\movra.exe" "%1"'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Movra"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Movra"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "https://movra.app"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\movra.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  !insertmacro MOVRA_IN_USE
  ${If} $0 == 1
    ${Do}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Movra is running. Close it, then choose Retry." /SD IDCANCEL IDRETRY +3
      SetErrorLevel 2
      Abort "Movra is still running"
      !insertmacro MOVRA_IN_USE
    ${LoopWhile} $0 == 1
  ${EndIf}

  ; Only the files this installer wrote: the folder may have been one the user chose.
  Delete "$INSTDIR\movra.exe"
  Delete "$INSTDIR\movra.exe.old"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"

  ; The scheme goes only while it still opens this copy: another copy (a build from source)
  ; that registered itself since keeps its registration.
  ReadRegStr $0 HKCU "${SCHEME_KEY}\shell\open\command" ""
  ${If} $0 == '"$INSTDIR\movra.exe" "%1"'
    DeleteRegKey HKCU "${SCHEME_KEY}"
  ${EndIf}
  ; Last, so that a caller waiting for the uninstall to end can watch the entry go.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
