# bash completion for varnel-cli: its commands, its options, and the COM
# ports present (as `varnel-cli ports` lists them). Load it with
#   source cli/varnel-cli.bash
# or copy it to ~/.local/share/bash-completion/completions/varnel-cli.

_varnel_cli_ports() {
    local program=${COMP_WORDS[0]}
    command -v -- "$program" >/dev/null 2>&1 || program=varnel-cli
    "$program" ports 2>/dev/null | cut -f1
}

_varnel_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="ports read export import set diff journal station"
    local options="-t --timeout -h --help -V --version --json --no-backup --trace
        --journal --keep --unit --port --since --result --present --unit-name
        --unit-values --units"
    COMPREPLY=()

    # After an option that takes a value: files where the value is one,
    # the results for --result, nothing to offer otherwise.
    case $prev in
        --journal | --unit-values)
            COMPREPLY=($(compgen -f -- "$cur"))
            return 0
            ;;
        --result)
            COMPREPLY=($(compgen -W "pass fail interrupted" -- "$cur"))
            return 0
            ;;
        -t | --timeout | --keep | --unit | --port | --since | --unit-name | --units) return 0 ;;
    esac

    # The command word, and how many words stand after it.
    local i command="" after=0 ended=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        local word=${COMP_WORDS[i]}
        if [[ -z $ended ]]; then
            case $word in
                --) ended=1; continue ;;
                -t | --timeout | --journal | --keep | --unit | --port | --since | --result | \
                    --unit-name | --unit-values | --units)
                    ((i++))
                    continue
                    ;;
                -*) continue ;;
            esac
        fi
        if [[ -z $command ]]; then
            command=$word
        else
            ((after++))
        fi
    done

    if [[ -z $ended && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return 0
    fi
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return 0
    fi
    case $command in
        station)
            ((after == 0)) && COMPREPLY=($(compgen -f -- "$cur"))
            ;;
        read | export | import | set | diff)
            if ((after == 0)); then
                # import and set take COM3,COM4,...: complete the last one.
                local head="" last=$cur
                if [[ $cur == *,* && ($command == import || $command == set) ]]; then
                    head=${cur%,*},
                    last=${cur##*,}
                fi
                local port
                for port in $(_varnel_cli_ports); do
                    [[ $port == "$last"* ]] && COMPREPLY+=("$head$port")
                done
            elif [[ $command != set && $command != read ]]; then
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
    esac
    return 0
}

complete -F _varnel_cli varnel-cli
