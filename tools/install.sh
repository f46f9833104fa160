#!/usr/bin/env bash
# Installs the programs for one user, or removes them again:
#   install.sh install|uninstall PROGRAM_DIR TOOL_DIR PREFIX BINDIR MANDIR UNITDIR
# The programs and COMMAND.COM (from PROGRAM_DIR) and mkinstall with the
# two programs it runs (from TOOL_DIR) go into PREFIX, one folder the user
# may write, so ZYKLOS.DAT lives beside them and mkinstall finds its own;
# BINDIR gets links to the programs a user starts, MANDIR the manual pages of docs/man, UNITDIR the systemd
# user service and timer of tools/systemd (not enabled), the service
# starting the program in PREFIX. Uninstalling keeps ZYKLOS.DAT and the run
# log.
set -euo pipefail

action=$1 programs=$2 tools=$3 prefix=$4 bindir=$5 mandir=$6 unitdir=$7
source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
installed=(zyklos installer zyklosdat COMMAND.COM mkinstall mkinstall-archive mkinstall-extractor)
linked=(zyklos installer zyklosdat mkinstall)
units=(zyklos.service zyklos.timer)
kept=(ZYKLOS.DAT ZYKLOS.LOG ZYKLOS.OLD)
# The first line of every unit file make install writes.
unit_mark="# Installed by make install of zyklos; make uninstall removes it."

# Where the build left a program.
built() {
  case $1 in mkinstall*) echo "$tools/$1" ;; *) echo "$programs/$1" ;; esac
}
# A link of ours points into the prefix; anything else there is the user's.
ours() { [ -L "$1" ] && [ "$(readlink "$1")" = "$prefix/$(basename "$1")" ]; }
our_unit() { [ -f "$1" ] && [ ! -L "$1" ] && [ "$(head -n 1 "$1")" = "$unit_mark" ]; }
taken() { [ -e "$1" ] || [ -L "$1" ]; }

# The program's path as the first word of a systemd command line: quoted
# for its blanks, its specifiers escaped (systemd takes no quote, backslash
# or line end in it at all).
unit_word() { printf '"%s"' "${1//%/%%}"; }

write_unit() {
  local name=$1 target=$2
  {
    echo "$unit_mark"
    if [ "$name" = zyklos.service ]; then
      sed "s|^ExecStart=.*|ExecStart=$(unit_word "$prefix/zyklos" | sed 's/[&|\\]/\\&/g') /AUTO|" \
        "$source/tools/systemd/$name"
    else
      cat "$source/tools/systemd/$name"
    fi
  } >"$target.new"
  mv -f "$target.new" "$target"
}

case $action in
install)
  case $prefix in *[\"\\]* | *$'\n'*)
    echo "$prefix: systemd cannot start a program in a folder whose name holds a quote, a" \
      "backslash or a line end: nothing installed" >&2
    exit 1
    ;;
  esac
  for name in "${linked[@]}"; do
    link=$bindir/$name
    if [ -e "$(built "$name")" ] && taken "$link" && ! ours "$link"; then
      echo "$link exists and is not a link to $prefix/$name: left as it is, nothing installed" >&2
      exit 1
    fi
  done
  for name in "${units[@]}"; do
    unit=$unitdir/$name
    if taken "$unit" && ! our_unit "$unit"; then
      echo "$unit exists and was not installed by make install: left as it is, nothing installed" >&2
      exit 1
    fi
  done
  mkdir -p "$prefix" "$bindir" "$mandir" "$unitdir"
  for name in "${installed[@]}"; do
    [ -e "$(built "$name")" ] || continue
    # Copied beside and renamed, so a running copy keeps its file.
    install -m 755 "$(built "$name")" "$prefix/.$name.new"
    mv -f "$prefix/.$name.new" "$prefix/$name"
    echo "installed $prefix/$name"
  done
  for name in "${linked[@]}"; do
    [ -e "$prefix/$name" ] || continue
    ln -sfn "$prefix/$name" "$bindir/$name"
    echo "linked $bindir/$name"
  done
  for page in "$source"/docs/man/*.1; do
    install -m 644 "$page" "$mandir/$(basename "$page")"
    echo "installed $mandir/$(basename "$page")"
  done
  for name in "${units[@]}"; do
    write_unit "$name" "$unitdir/$name"
    echo "installed $unitdir/$name"
  done
  case ":$PATH:" in
  *":$bindir:"*) ;;
  *) echo "note: $bindir is not on your PATH" ;;
  esac
  ;;
uninstall)
  for name in "${linked[@]}"; do
    if ours "$bindir/$name"; then rm -f "$bindir/$name"; fi
  done
  for name in "${installed[@]}"; do rm -f "$prefix/$name"; done
  for page in "$source"/docs/man/*.1; do rm -f "$mandir/$(basename "$page")"; done
  for name in "${units[@]}"; do
    unit=$unitdir/$name
    our_unit "$unit" || continue
    # An enabled timer's link goes with the unit it names.
    for wants in "$unitdir"/*.wants/"$name"; do
      if [ -L "$wants" ] && [ "$(readlink "$wants")" = "$unit" ]; then rm -f "$wants"; fi
    done
    rm -f "$unit"
    removed_unit=yes
  done
  if [ "${removed_unit:-}" = yes ] && command -v systemctl >/dev/null; then
    echo "note: 'systemctl --user daemon-reload' lets a running user manager forget the units"
  fi
  left=no
  for name in "${kept[@]}"; do
    if [ -e "$prefix/$name" ]; then
      echo "kept $prefix/$name"
      left=yes
    fi
  done
  [ $left = yes ] || rmdir "$prefix" 2>/dev/null || true
  ;;
*)
  echo "usage: $0 install|uninstall PROGRAM_DIR TOOL_DIR PREFIX BINDIR MANDIR UNITDIR" >&2
  exit 2
  ;;
esac
