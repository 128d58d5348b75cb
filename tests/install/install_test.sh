#!/usr/bin/env bash
# The suite installed as a user installs it, one step a test:
#   install_test.sh setup|layout|run|man|completion|library|deb
# from the environment: SUITE_BUILD (the build folder), SUITE_WORK (this
# test's scratch folder, the prefix at $SUITE_WORK/prefix), SUITE_SANITIZE,
# SUITE_CC, SUITE_VERSION. Exit status 77: skipped, with the reason said.
set -euo pipefail
step=$1
build=$SUITE_BUILD work=$SUITE_WORK prefix=$SUITE_WORK/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }

# The option names of the runner's --help: -h, --help, --trace, --no-trace ...
help_options() { "$1" --help | grep -E '^  -' | sed -e 's/^  //' -e 's/  .*//'; }
help_names() { help_options "$1" | sed -e 's/ .*//' -e 's/{[^}]*}//g' | tr ',' '\n'; }
snapshot() { (cd "$1" && find . -printf '%p %s %T@ %m\n' | sort); }

case $step in
setup)
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  ;;

layout)
  [[ -x $prefix/bin/prime-compare ]] || fail "no bin/prime-compare"
  others=$(ls "$prefix/bin" | grep -vx prime-compare || true)
  [[ -z $others ]] || fail "bin/ holds more than prime-compare: $others"
  libexec=$prefix/libexec/primesuite
  for p in $("$prefix/bin/prime-compare" --list | awk 'NR > 1 { print $3 }' | sort -u) chunked-cursor; do
    [[ -x $libexec/$p ]] || fail "libexec/primesuite/$p is missing"
  done
  [[ -f $libexec/prime-trace.so && ! -x $libexec/prime-trace.so ]] ||
    fail "libexec/primesuite/prime-trace.so missing or executable"
  for f in include/primesuite/finders.h share/doc/primesuite/README.md share/doc/primesuite/docs/prime-compare.md \
           share/doc/primesuite/docs/install.md share/doc/primesuite/copyright share/doc/primesuite/changelog.gz \
           share/bash-completion/completions/prime-compare; do
    [[ -f $prefix/$f ]] || fail "$f is missing"
  done
  [[ -n $(find "$prefix" -name libprimesuite.a) && -n $(find "$prefix" -name primesuite.pc) ]] ||
    fail "no libprimesuite.a or primesuite.pc"
  ;;

run)
  # The install moved elsewhere, run from a folder of the user's.
  rm -rf "$work/run"
  mkdir -p "$work/run/here"
  cp -a "$prefix" "$work/run/prefix"
  moved=$work/run/prefix
  before=$(snapshot "$moved")
  cd "$work/run/here"
  "$moved/bin/prime-compare" --only tally-serial --runs 1 --warmup 0 --cpus 1 --quiet --json run.json >out.txt ||
    fail "the installed prime-compare failed: $(cat out.txt)"
  [[ -s prime-compare.html ]] || fail "no report page in the current folder"
  grep -q 'The report page: '"$PWD"'/prime-compare.html' out.txt || fail "the page is not named: $(tail -3 out.txt)"
  ! grep -q 'prime-trace.so is missing' run.json || fail "the installed runner did not find its trace library"
  grep -q "$moved/libexec/primesuite" run.json || fail "the run did not use the installed programs"
  # --bin still names another build.
  "$moved/bin/prime-compare" --bin "$build/bin" --only tally-serial --runs 1 --warmup 0 --cpus 1 --no-trace --quiet \
    --no-html --json bin.json >/dev/null || fail "the installed prime-compare with --bin failed"
  grep -q "\"$build/bin\"" bin.json || fail "--bin $build/bin was not used"
  [[ "$before" == "$(snapshot "$moved")" ]] || fail "the run changed the prefix"
  ;;

man)
  page=$prefix/share/man/man1/prime-compare.1.gz
  [[ -f $page ]] || { command -v help2man >/dev/null && fail "no man page" || skip "help2man is not installed"; }
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "the man page renders with warnings: $warnings"
  # Wide, so that no option is broken over two lines.
  text=$(MANWIDTH=1000 man -l "$page" | sed 's/^ *//')
  n=0
  while IFS= read -r option; do
    awk -v s="$option" 'index($0, s) == 1 { f = 1 } END { exit !f }' <<<"$text" ||
      fail "the man page does not list \"$option\""
    n=$((n + 1))
  done < <(help_options "$prefix/bin/prime-compare")
  ((n > 20)) || fail "only $n options read from --help"
  ;;

completion)
  script=$prefix/share/bash-completion/completions/prime-compare
  expect_words=$(help_names "$prefix/bin/prime-compare" | sort | tr '\n' ' ')
  # A shell of the user's, not this one with -e and -u.
  out=$(bash --norc --noprofile -c '
    source "$1" || exit 1
    complete -p prime-compare >/dev/null || exit 1
    t() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _prime_compare
          printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "; echo; }
    t prime-compare --bu
    t prime-compare --only tally-
    t prime-compare --skip tally-serial,tally-p
    t prime-compare --only = tally-s
    t prime-compare --order ""
    t prime-compare --scan po
    t prime-compare --runs ""
    t prime-compare ""' _ "$script") || fail "the completion script does not load: $out"
  expected="--budget 
tally-pthread tally-serial 
tally-serial,tally-pthread 
tally-serial 
adjacent random 
pools= 
 
$expect_words"
  [[ "$out" == "$expected" ]] || fail "completions differ: got
$out
expected
$expected"
  ;;

library)
  pc=$(dirname "$(find "$prefix" -name primesuite.pc)")
  flags=()
  case $SUITE_SANITIZE in
  address) flags=(-fsanitize=address,undefined) ;;
  thread) flags=(-fsanitize=thread) ;;
  esac
  cd "$work"
  # shellcheck disable=SC2046
  "$SUITE_CC" "${flags[@]}" "$(dirname "$0")/finders_user.c" $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs primesuite) \
    -o finders_user || fail "a C program does not build with the installed library"
  [[ $(./finders_user) == ok ]] || fail "the installed finders are wrong"
  ;;

deb)
  [[ -z $SUITE_SANITIZE ]] || skip "the Debian package is made and tried from the plain build"
  [[ $(id -u) -eq 0 ]] || skip "installs system-wide: runs only as root"
  [[ ${CI:-} == true || ${PRIMESUITE_SYSTEM_INSTALL_TEST:-} == 1 ]] ||
    skip "installs system-wide: set CI=true or PRIMESUITE_SYSTEM_INSTALL_TEST=1 to allow it"
  ! dpkg-query -W -f='${Status}' primesuite 2>/dev/null | grep -q 'ok installed' ||
    skip "primesuite is installed on this system already; left as it is"
  rm -rf "$work/deb"
  mkdir -p "$work/deb"
  cd "$work/deb"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >cpack.txt || fail "cpack: $(cat cpack.txt)"
  deb=$work/deb/primesuite_${SUITE_VERSION}_$(dpkg --print-architecture).deb
  [[ -f $deb ]] || fail "no $deb: $(ls)"
  dpkg-deb -f "$deb" Depends | grep -q libprimesieve || fail "Depends lacks libprimesieve: $(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -f "$deb" Recommends | grep -q gnuplot || fail "gnuplot is not recommended"
  if command -v lintian >/dev/null; then
    lintian "$deb" >lintian.txt 2>&1 || true
    ! grep -q '^E:' lintian.txt || fail "lintian: $(grep '^E:' lintian.txt)"
  else
    echo "NOTE: lintian is not installed (scripts/deps installs it): the package is not checked by it"
  fi
  trap 'apt-get remove --purge -y -qq primesuite >/dev/null 2>&1 || true' EXIT
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >apt.txt 2>&1 ||
    fail "apt-get install: $(cat apt.txt)"
  cd "$(mktemp -d)"
  [[ $(command -v prime-compare) == /usr/bin/prime-compare ]] || fail "prime-compare on PATH is $(command -v prime-compare)"
  prime-compare --list | grep -q '^counters *tally-serial' || fail "prime-compare --list from PATH"
  man -w prime-compare >/dev/null || fail "man prime-compare finds no page"
  apt-get remove --purge -y -qq primesuite >/dev/null 2>&1 || fail "apt-get remove"
  trap - EXIT
  [[ ! -e /usr/bin/prime-compare && ! -e /usr/libexec/primesuite ]] || fail "the removal left files"
  ;;

*) fail "unknown step $step" ;;
esac
