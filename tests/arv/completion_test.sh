#!/usr/bin/env bash
# The bash completion offers every option that `arv COMMAND --help` lists, and every command.
set -u
arv=$1
source "$2"
failed=0
complete_words() {  # complete_words WORD... : what _arv offers for the last word
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _arv
  echo "${COMPREPLY[*]}"
}
for command in list test extract create add delete bind info ls-image identify scan help; do
  offered=" $(complete_words arv "$command" -) "
  for option in $("$arv" "$command" --help | grep -oE '^ +(-[A-Za-z],)?--?[A-Za-z-]+' | tr ',' ' '); do
    [[ $offered == *" $option "* ]] || { echo "$command: $option is not completed"; failed=1; }
  done
  [[ " $(complete_words arv '') " == *" $command "* ]] || { echo "$command is not completed"; failed=1; }
done
# What follows an option that takes a path: directories only where a directory is meant.
places=$(mktemp -d)
trap 'rm -rf "$places"' EXIT
mkdir "$places/disk2" && : > "$places/disk2.img"
cd "$places" || exit 1
for case in "list --disk:disk2 disk2.img" "extract --disk:disk2 disk2.img" "bind -o:disk2 disk2.img" \
            "extract -d:disk2" "create -C:disk2"; do
  words=${case%%:*} expected=${case#*:}
  offered=$(complete_words arv $words 'disk2' | tr ' ' '\n' | sort | xargs)
  [[ $offered == "$expected" ]] || { echo "arv $words: offers '$offered', not '$expected'"; failed=1; }
done
exit $failed
