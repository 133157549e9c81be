# What a plug-in module may export and import, checked the same way by the CI
# steps of the build trees and of the release packages. Source it, then:
#   check_so FILE    a Linux module: exports plugMain and SetLogCallback only, links no GL library
#   check_dll FILE   a Windows DLL: the same two exports; imports only KERNEL32, msvcrt and OPENGL32
check_so() {
  local so=$1 exports
  exports=$(nm -D --defined-only "$so" | awk '{print $3}' | sort | tr '\n' ' ')
  [ "$exports" = "SetLogCallback plugMain " ] || { echo "$so: unexpected exports: $exports" >&2; return 1; }
  if readelf -d "$so" | grep NEEDED | grep -Ei 'libGL|libEGL|libOpenGL|libGLX'; then
    echo "$so: links an OpenGL library" >&2; return 1
  fi
  echo "$so: exports plugMain and SetLogCallback only; needs $(readelf -d "$so" | grep -c NEEDED) system libraries, no GL"
}

check_dll() {
  local dll=$1 dump exports imports name
  dump=$(x86_64-w64-mingw32-objdump -p "$dll")
  exports=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^[[:space:]]+\[/ {print $NF}' | sort | tr '\n' ' ')
  [ "$exports" = "SetLogCallback plugMain " ] || { echo "$dll: unexpected exports: $exports" >&2; return 1; }
  imports=$(echo "$dump" | awk '/DLL Name:/ {print toupper($3)}' | sort -u | tr '\n' ' ')
  [ -n "$imports" ] || { echo "$dll: no import table" >&2; return 1; }
  for name in $imports; do
    case "$name" in
      KERNEL32.DLL|MSVCRT.DLL|OPENGL32.DLL) ;;
      *) echo "$dll: unexpected DLL import: $name" >&2; return 1 ;;
    esac
  done
  echo "$dll: exports plugMain and SetLogCallback; imports $imports"
}
