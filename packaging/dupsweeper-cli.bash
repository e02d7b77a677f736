# bash completion for dupsweeper-cli: its options, their values, folders.
# Made from the option table in cli/options_*.cpp: tools/cli_docs.sh writes it.
_dupsweeper_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} i
    # bash splits "--format=j" into "--format" "=" "j".
    if [[ $cur == = ]]; then
        cur=""
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi
    COMPREPLY=()
    case $prev in
        --depth) mapfile -t COMPREPLY < <(compgen -W '1 2 3 4 5 6' -- "$cur"); return ;;
        --rule) mapfile -t COMPREPLY < <(compgen -W '1 2' -- "$cur"); return ;;
        --format) mapfile -t COMPREPLY < <(compgen -W 'json tsv tsv16' -- "$cur"); return ;;
        -o | --output) mapfile -t COMPREPLY < <(compgen -W 'fdupes json csv summary ' -- "$cur"); return ;;
        --action) mapfile -t COMPREPLY < <(compgen -W 'delete trash hardlink reflink' -- "$cur"); return ;;
        --keep) mapfile -t COMPREPLY < <(compgen -W 'first oldest newest shortest-path longest-path under= args' -- "$cur"); return ;;
        --ext | --levels | --min-size | --max-size | --exclude | --threads) return ;;
        --results | --export | --undo | --plan | --apply)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
    esac
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && break
    done
    if [[ $cur == -* && $i -eq $COMP_CWORD ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--ext --levels --depth -r --recurse --rule --hidden
            --min-size --max-size --exclude --one-file-system --stdin0 --ignore-ext --complete
            --neighbours --threads --empty --scan-only --format -0 --null -m --summarize -f
            --omit-first -S --size -1 --same-line -H --hard-links -I --isolate -o --output --folders
            --empty-folders --broken-links --results --export --delete --action --keep --undo --plan
            --apply --dry-run --yes -q --quiet -v --verbose -h --help --version --' -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}
complete -F _dupsweeper_cli dupsweeper-cli
