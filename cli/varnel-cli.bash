# bash completion for varnel-cli: its commands, the options of the command
# given (all of them before the command; varnel-cli refuses an option its
# command does not use, so none such is offered), the COM ports
# present (as `varnel-cli ports` lists them), files (directories with a
# trailing "/", odd names quoted by readline) and, for `set`, the names held
# by the latest backup of the port. Load it with
#   source cli/varnel-cli.bash
# or copy it to ~/.local/share/bash-completion/completions/varnel-cli.

_varnel_cli_ports() {
    local program=${COMP_WORDS[0]}
    command -v -- "$program" >/dev/null 2>&1 || program=varnel-cli
    "$program" ports 2>/dev/null | cut -f1
}

# The COM number a port word names: COM<n> in any letter case, or a path
# that `varnel-cli ports` lists (links followed); nothing otherwise.
_varnel_cli_com_number() {
    local word=$1
    if [[ ${word^^} =~ ^COM([0-9]+)$ ]]; then
        echo $((10#${BASH_REMATCH[1]}))
        return
    fi
    [[ $word == */* ]] || return
    local program=${COMP_WORDS[0]} device number path
    command -v -- "$program" >/dev/null 2>&1 || program=varnel-cli
    device=$(readlink -f -- "$word" 2>/dev/null) || return
    while IFS=$'\t' read -r number path _; do
        if [[ $path == "$device" ]]; then
            echo "${number#COM}"
            return
        fi
    done < <("$program" ports 2>/dev/null)
}

# The parameter names in the latest backup of COM $1 (see varnel-cli(1),
# BACKUPS): COM<n>-<YYYYmmdd-HHMMSS>[-k].ini, the latest by time stamp and
# then by k. The backup holds every name the device listed.
_varnel_cli_backup_names() {
    local state=${XDG_STATE_HOME:-}
    [[ $state == /* ]] || state=${HOME:-}/.local/state
    local dir=$state/varnel/backups file key best="" best_key=""
    local pattern="^COM$1-([0-9]{8}-[0-9]{6})(-([0-9]+))?\.ini$"
    for file in "$dir"/COM"$1"-*.ini; do
        [[ -f $file && ${file##*/} =~ $pattern ]] || continue
        key=${BASH_REMATCH[1]}-$(printf '%09d' "$((10#${BASH_REMATCH[3]:-0}))")
        if [[ $key > $best_key ]]; then
            best_key=$key
            best=$file
        fi
    done
    [[ -n $best ]] || return
    local line
    while IFS= read -r line || [[ -n $line ]]; do
        line=${line%$'\r'}
        [[ $line == *=* && $line != [\[\;]* ]] && echo "${line%%=*}"
    done <"$best"
}

# The word as the shell would read it: an opening quote dropped, and
# outside single quotes each backslash taken as escaping the next character
# ("my\ file" and "'my file" both mean my file). Readline quotes the file
# names offered back.
_varnel_cli_unquote() {
    local word=$1 plain="" i
    case $word in
        \'*) printf '%s' "${word#\'}"; return ;;
        \"*) word=${word#\"} ;;
    esac
    for ((i = 0; i < ${#word}; i++)); do
        if [[ ${word:i:1} == \\ && $((i + 1)) -lt ${#word} ]]; then
            ((i++))
        fi
        plain+=${word:i:1}
    done
    printf '%s' "$plain"
}

# The options COMMAND $1 takes, as varnel-cli's option table has them
# (cli/cli_options.cpp); help and version go with every command.
_varnel_cli_options_of() {
    local device="-t --timeout --trace -q --quiet"
    local own
    case $1 in
        ports) own="--json" ;;
        read) own="$device --json --describe" ;;
        describe) own="$device --describe" ;;
        export) own="$device" ;;
        import) own="$device --no-backup --keep-backups --describe --only --dry-run --keep --journal" ;;
        set) own="$device --no-backup --keep-backups --describe --hex --journal" ;;
        diff) own="$device --json --describe" ;;
        journal)
            own="--json --format --journal --unit --port --since --until --result --host
                --operation --reason --describe"
            ;;
        report) own="--journal --since --until --host --port --unit-values --format --output" ;;
        station)
            own="$device --no-backup --keep-backups --keep --journal --describe --present
                --ports --retries --reserve --unit-name --unit-values --units"
            ;;
        doctor) own="" ;;
        *) return 1 ;;
    esac
    echo "-h --help -V --version $own"
}

_varnel_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="ports read describe export import set diff journal report station doctor"
    local options="-t --timeout -h --help -V --version -q --quiet --json --no-backup --keep-backups --only --dry-run --trace
        --journal --keep --unit --port --since --until --result --host --operation --reason --format
        --present --ports --retries --reserve --unit-name
        --unit-values --units --describe --hex --output"
    COMPREPLY=()

    # After an option that takes a value: files where the value is one,
    # the results for --result, nothing to offer otherwise.
    case $prev in
        --journal | --unit-values | --describe | --output)
            COMPREPLY=($(compgen -f -- "$cur"))
            return 0
            ;;
        --result)
            COMPREPLY=($(compgen -W "pass fail interrupted" -- "$cur"))
            return 0
            ;;
        --format)
            # The forms of the command given (journal's when none is yet).
            local forms="tsv csv json" word
            for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
                [[ $word == report ]] && forms="text csv json html"
            done
            COMPREPLY=($(compgen -W "$forms" -- "$cur"))
            return 0
            ;;
        --reason)
            COMPREPLY=($(compgen -W "write-refused store-refused no-reply verify-mismatch read-failed
                read-unstable port-lost port-busy port-unavailable backup-failed bad-input
                journal-unavailable unit-values-exhausted interrupted other" -- "$cur"))
            return 0
            ;;
        -t | --timeout | --only | --keep | --unit | --port | --since | --until | --host | \
            --operation | --unit-name | --units | --ports | --retries | --reserve) return 0 ;;
    esac

    # The command word, and how many words stand after it.
    local i command="" after=0 ended="" port_word=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        local word=${COMP_WORDS[i]}
        if [[ -z $ended ]]; then
            case $word in
                --) ended=1; continue ;;
                -t | --timeout | --only | --journal | --keep | --unit | --port | --since | --result | \
                    --until | --host | --operation | --reason | --format | \
                    --unit-name | --unit-values | --units | --describe | --output)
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
            ((after == 1)) && port_word=$word
        fi
    done

    if [[ -z $ended && $cur == -* ]]; then
        # Once the command is known, only the options it takes.
        local own
        own=$(_varnel_cli_options_of "$command") && options=$own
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
        read | describe | export | import | set | diff | doctor)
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
            elif [[ $command == set ]]; then
                # NAME=: the names the port's latest backup holds, if any.
                [[ $cur == *=* ]] && return 0
                local number name
                number=$(_varnel_cli_com_number "${port_word%%,*}")
                [[ -n $number ]] || return 0
                while IFS= read -r name; do
                    [[ -n $name && $name == "$cur"* ]] && COMPREPLY+=("$name=")
                done < <(_varnel_cli_backup_names "$number")
                compopt -o nospace 2>/dev/null
            elif [[ $command != read && $command != describe ]]; then
                # One file name a line, kept whole; readline quotes it.
                compopt -o filenames 2>/dev/null
                local files file
                mapfile -t files < <(compgen -f -- "$(_varnel_cli_unquote "$cur")")
                for file in "${files[@]}"; do
                    [[ -d $file && $file != */ ]] && file+=/
                    COMPREPLY+=("$file")
                done
            fi
            ;;
    esac
    return 0
}

complete -F _varnel_cli varnel-cli
