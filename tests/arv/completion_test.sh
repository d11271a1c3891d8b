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
for command in list test extract create bind info ls-image help; do
  offered=" $(complete_words arv "$command" -) "
  for option in $("$arv" "$command" --help | grep -oE '^ +(-[A-Za-z],)?--?[A-Za-z-]+' | tr ',' ' '); do
    [[ $offered == *" $option "* ]] || { echo "$command: $option is not completed"; failed=1; }
  done
  [[ " $(complete_words arv '') " == *" $command "* ]] || { echo "$command is not completed"; failed=1; }
done
exit $failed
