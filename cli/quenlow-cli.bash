# bash completion for quenlow-cli: its options, the schemes --encode= takes,
# and file names where --scan reads files (links and addresses are typed or
# pasted: nothing is offered for them).
_quenlow_cli() {
  local cur prev words cword split
  _init_completion -s || return

  case $prev in
    --encode)
      COMPREPLY=($(compgen -W 'flashget thunder qqdl all' -- "$cur"))
      return
      ;;
    --rpc-secret-file)
      _filedir
      return
      ;;
    --rpc)
      return
      ;;
  esac
  $split && return

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-w --as-window --strict -d --display -z --null
      --utf8 --percent --json --aria2 --send --wait --start-aria2 --rpc= --rpc-secret-file= --scan -u
      --unique --encode= --gbk -h --help
      -V --version' -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi

  local word
  for word in "${words[@]:1:cword-1}"; do
    if [[ $word == --scan ]]; then
      _filedir
      return
    fi
  done
} &&
  complete -F _quenlow_cli quenlow-cli
