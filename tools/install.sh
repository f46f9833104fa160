#!/usr/bin/env bash
# Installs the programs for one user, or removes them again:
#   install.sh install|uninstall PROGRAM_DIR PREFIX BINDIR
# The programs and COMMAND.COM go into PREFIX, one folder the user may
# write, so ZYKLOS.DAT lives beside them; BINDIR gets links to the programs
# a user starts. Uninstalling keeps ZYKLOS.DAT.
set -euo pipefail

action=$1 programs=$2 prefix=$3 bindir=$4
installed=(zyklos installer zyklosdat COMMAND.COM)
linked=(zyklos installer zyklosdat)

# A link of ours points into the prefix; anything else there is the user's.
ours() { [ -L "$1" ] && [ "$(readlink "$1")" = "$prefix/$(basename "$1")" ]; }

case $action in
install)
  mkdir -p "$prefix" "$bindir"
  for name in "${linked[@]}"; do
    link=$bindir/$name
    if [ -e "$programs/$name" ] && { [ -e "$link" ] || [ -L "$link" ]; } && ! ours "$link"; then
      echo "$link exists and is not a link to $prefix/$name: left as it is, nothing installed" >&2
      exit 1
    fi
  done
  for name in "${installed[@]}"; do
    [ -e "$programs/$name" ] || continue
    # Copied beside and renamed, so a running copy keeps its file.
    install -m 755 "$programs/$name" "$prefix/.$name.new"
    mv -f "$prefix/.$name.new" "$prefix/$name"
    echo "installed $prefix/$name"
  done
  for name in "${linked[@]}"; do
    [ -e "$prefix/$name" ] || continue
    ln -sfn "$prefix/$name" "$bindir/$name"
    echo "linked $bindir/$name"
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
  if [ -e "$prefix/ZYKLOS.DAT" ]; then
    echo "kept $prefix/ZYKLOS.DAT"
  else
    rmdir "$prefix" 2>/dev/null || true
  fi
  ;;
*)
  echo "usage: $0 install|uninstall PROGRAM_DIR PREFIX BINDIR" >&2
  exit 2
  ;;
esac
