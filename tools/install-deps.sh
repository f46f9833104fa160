#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing; with
# "bench", also what make bench compares with (anacron).
set -euo pipefail

need=()
have_header() { [ -e "/usr/include/$1" ]; }
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v tmux >/dev/null || need+=(tmux)
# The terminal tests generate a Latin-1 locale from its sources.
[ -e /usr/share/i18n/charmaps/ISO-8859-1.gz ] || need+=(locales)
command -v man >/dev/null || need+=(man-db)
command -v clang++ >/dev/null || need+=(clang)
have_header ncursesw/curses.h || need+=(libncurses-dev)
have_header gtest/gtest.h || need+=(libgtest-dev)
have_header archive.h || need+=(libarchive-dev)
# The package's extractor links libarchive and what it needs statically
# (pkg-config --static libarchive); nettle also gives mkinstall its SHA-256.
command -v pkg-config >/dev/null || need+=(pkg-config)
have_header nettle/sha2.h || need+=(nettle-dev)
have_header acl/libacl.h || need+=(libacl1-dev)
have_header lzma.h || need+=(liblzma-dev)
have_header zstd.h || need+=(libzstd-dev)
have_header lz4.h || need+=(liblz4-dev)
have_header bzlib.h || need+=(libbz2-dev)
have_header zlib.h || need+=(zlib1g-dev)
have_header libxml2/libxml/xmlversion.h || need+=(libxml2-dev)
have_header benchmark/benchmark.h || need+=(libbenchmark-dev)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
if [ "${1:-}" = bench ]; then
  command -v anacron >/dev/null || [ -x /usr/sbin/anacron ] || need+=(anacron)
fi

[ ${#need[@]} -eq 0 ] && exit 0
echo "installing: ${need[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: install these packages first: ${need[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${need[@]}"
