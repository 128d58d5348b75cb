#!/usr/bin/env bash
# Writes the bash completion of prime-compare from the runner itself: its
# options (and the choices of those that take one of a set) from --help,
# the suite's rows, programs and families from --list, so that a new option
# or program reaches the completion with the next build.
#   completion.sh PRIME-COMPARE OUTPUT
set -euo pipefail
runner=$1 out=$2
help=$("$runner" --help)
list=$("$runner" --list)

# An option line: two spaces, the names (-h,--help or --trace,--no-trace),
# then a value's type after one space when it takes one.
options=() valued=() choices=()
while IFS= read -r line; do
  entry=${line#  }
  entry=${entry%%  *}
  names=${entry%% *}
  for name in ${names//,/ }; do
    options+=("${name%%\{*}")
  done
  if [[ $entry == *" "* ]]; then
    valued+=("$names")
    if [[ $entry =~ :\{([^}]*)\} ]]; then
      choices+=("$names) words='${BASH_REMATCH[1]//,/ }' ;;")
    fi
  fi
done < <(grep -E '^  -' <<<"$help")

programs=$(awk 'NR > 1 { print $2; print $3 }' <<<"$list" | sort -u | tr '\n' ' ')
families=$(sed -n 's/^Families: \([^.]*\)\..*/\1/p' <<<"$help")
[[ -n $programs && -n $families && ${#options[@]} -gt 0 ]] ||
  { echo "completion.sh: cannot read the options, programs or families of $runner" >&2; exit 1; }

valued_case=$(IFS='|'; echo "${valued[*]}")
{
  cat <<SCRIPT
# bash completion for prime-compare. Made at build time from
# prime-compare --help and --list: do not edit.
_prime_compare()
{
    local cur=\${COMP_WORDS[COMP_CWORD]} prev=\${COMP_WORDS[COMP_CWORD-1]}
    local options='${options[*]}'
    local programs='${programs% }'
    local families='${families}'
    local words
    # --only=tal: the = is a word of its own.
    if [[ \$prev == = ]]; then
        prev=\${COMP_WORDS[COMP_CWORD-2]}
        [[ \$prev == -* ]] || return
    fi
    case \$prev in
    --only|--skip)
        # A comma-separated list: complete its last name.
        local head=\${cur%"\${cur##*,}"}
        COMPREPLY=(\$(compgen -P "\$head" -W "\$programs" -- "\${cur##*,}"))
        compopt -o nospace 2>/dev/null
        return ;;
    --n)
        COMPREPLY=(\$(compgen -S = -W "\$families \$programs" -- "\$cur"))
        compopt -o nospace 2>/dev/null
        return ;;
    --scan)
        COMPREPLY=(\$(compgen -S = -W "\$families" -- "\$cur"))
        compopt -o nospace 2>/dev/null
        return ;;
    --bin)
        COMPREPLY=(\$(compgen -d -- "\$cur"))
        return ;;
    --json|--csv|--markdown|--chart|--html)
        COMPREPLY=(\$(compgen -f -- "\$cur"))
        return ;;
SCRIPT
  for c in "${choices[@]}"; do
    printf '    %s\n' "$c"
  done
  cat <<SCRIPT
    $valued_case)
        # A value of the user's own: nothing to offer.
        return ;;
    *)
        words=\$options ;;
    esac
    COMPREPLY=(\$(compgen -W "\$words" -- "\$cur"))
}
complete -F _prime_compare prime-compare
SCRIPT
} >"$out.tmp"
mv "$out.tmp" "$out"
