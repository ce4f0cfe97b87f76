#!/usr/bin/env bash
# The bash completion offers the options the usage text lists, the kind
# words and the files of the current folder as the first argument, n as the
# second, graph files after --convert, the batch's files, folders and kind
# words, nothing for the value of --dpi or -j, and no options after "--".
# Usage: completion_test.sh COMPLETION_FILE QUORVANE
set -uo pipefail
export LC_ALL=C
completion=$(realpath "$1")
quorvane=$(realpath "$2")
# shellcheck source=tests/shell/check.sh
source "$(dirname "$0")/check.sh"

# shellcheck source=/dev/null
source "$completion"

cd "$scratch" || exit 1
touch spect-xas.dat "my table.dat" old.ps -- -odd.dat
mkdir runs

# check EXPECTED WORD...: completes the last word of the command line made
# of the words; EXPECTED is the sorted offer, joined with commas.
check() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _quorvane
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd, -)
  if [ "$got" != "$expected" ]; then
    fail "quorvane ${*:2}| offers '$got', expected '$expected'"
  fi
}

check "--pdf,--png" quorvane --p
check "--version" quorvane spect-xas.dat n --v
check "xas,xld,xmcd,xmld" quorvane x
check "-odd.dat,ins,my table.dat,neutron,old.ps,rixs,runs,spect-xas.dat,xas,xld,xmcd,xmld" quorvane --png ""
check "ins" quorvane i
check "my table.dat" quorvane "my"
check "rixs,runs" quorvane r
check "n" quorvane xas ""
check "n" quorvane --pdf xas --dpi 150 ""
check "n" quorvane --dpi = 72 xas ""
check "" quorvane xas n ""
check "" quorvane --dpi ""
check "" quorvane --dpi = ""
check "old.ps,runs" quorvane --convert ""
check "old.ps,runs" quorvane a.ps --svg --convert ""
check "-odd.dat" quorvane -- -
check "n" quorvane -- --help ""
check "-odd.dat,my table.dat,old.ps,runs,spect-xas.dat" quorvane --batch ""
check "runs" quorvane --batch answers.txt --out ""
check "xas,xld,xmcd,xmld" quorvane --batch answers.txt --kind x
check "" quorvane --batch answers.txt -j ""
check "-odd.dat,my table.dat,old.ps,runs,spect-xas.dat" quorvane --batch answers.txt a.dat b.dat ""

# Every option of the usage text, and no other, is offered for a lone "-".
help_options=$("$quorvane" --help | grep -oE '(^|[ ,])--?[a-z-]*' | tr -d ' ,' | sort -u | paste -sd, -)
check "$help_options" quorvane -

exit $failed
