// The Windows API for the Win32 backend. The platform face names some window styles, message
// box flags, key codes, drawing flags and colour helpers itself, with the same values as the
// system's; the system headers define those names as macros, which would rewrite the face's
// declarations. They are undefined here, so every backend file includes this header first and
// uses the face's constants, which are equal to the system's.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
// windows.h first: the headers below need its declarations.
#include <commctrl.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlwapi.h>

#undef WS_POPUP
#undef WS_BORDER
#undef WS_SYSMENU
#undef WS_THICKFRAME
#undef CS_DROPSHADOW
#undef MB_OK
#undef MB_OKCANCEL
#undef MB_YESNOCANCEL
#undef MB_YESNO
#undef MB_ICONERROR
#undef MB_ICONQUESTION
#undef MB_ICONWARNING
#undef MB_ICONINFORMATION
#undef MB_DEFBUTTON2
#undef MB_DEFBUTTON3
#undef IDOK
#undef IDCANCEL
#undef IDYES
#undef IDNO
#undef VK_TAB
#undef VK_RETURN
#undef VK_ESCAPE
#undef VK_SPACE
#undef WM_SYSCOMMAND
#undef SC_MOVE
#undef SC_CLOSE
#undef DEFAULT_CHARSET
#undef GB2312_CHARSET
#undef DT_LEFT
#undef DT_CENTER
#undef DT_RIGHT
#undef DT_VCENTER
#undef DT_BOTTOM
#undef DT_SINGLELINE
#undef DT_CALCRECT
#undef DT_NOPREFIX
#undef DT_RTLREADING
#undef BDR_RAISEDOUTER
#undef BDR_SUNKENOUTER
#undef BDR_RAISEDINNER
#undef BDR_SUNKENINNER
#undef EDGE_RAISED
#undef EDGE_SUNKEN
#undef BF_LEFT
#undef BF_TOP
#undef BF_RIGHT
#undef BF_BOTTOM
#undef BF_RECT
#undef BF_MIDDLE
#undef BF_ADJUST
#undef RGB
#undef GetRValue
#undef GetGValue
#undef GetBValue
#undef CreateWindow
#undef DrawText
#undef FindResource
#undef MessageBox
