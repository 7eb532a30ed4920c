# bash completion for cryptbf: commands, options and their arguments.
# Needs only bash itself (works with or without the bash-completion package).

_cryptbf() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local password_options="--password-file --password-stdin --password-env --ask"
    local many_files_options="--each -r --recursive --out-dir --jobs"

    # The command (and the password command's own command) typed so far; options and the values
    # of options that take one are passed over.
    local command="" subcommand="" word i
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --log | --password-file | --password-env | --old-password-file | --old-password-env | \
            --out-dir | --value-file | --value-env | --encoding | --jobs)
            ((i++))
            continue
            ;;
        -*) continue ;;
        esac
        if [[ -z $command ]]; then
            command=$word
        elif [[ $command == password && -z $subcommand ]]; then
            subcommand=$word
        fi
    done

    case $prev in
    --log | --password-file | --old-password-file | --value-file)
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    --out-dir)
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
        ;;
    --password-env | --old-password-env | --value-env)
        mapfile -t COMPREPLY < <(compgen -e -- "$cur")
        return
        ;;
    --encoding)
        mapfile -t COMPREPLY < <(compgen -W "utf-8 1251 866" -- "$cur")
        return
        ;;
    --jobs)
        return # a number
        ;;
    esac

    local options="" words="" paths=yes
    case $command in
    "")
        options="--help -h --version --log -q --quiet"
        words="encrypt decrypt view edit check rekey merge get set password"
        paths=""
        ;;
    encrypt) options="--help -h $password_options --fallback-password $many_files_options" ;;
    decrypt) options="--help -h $password_options --salvage $many_files_options" ;;
    view) options="--help -h $password_options --utf8 --encoding" ;;
    edit | merge) options="--help -h $password_options" ;;
    rekey)
        options="--help -h -r --recursive $password_options --fallback-password"
        options+=" --old-password-file --old-password-stdin --old-password-env --ask-old --jobs"
        ;;
    check) options="--help -h -r --recursive --json --require-protected --jobs $password_options" ;;
    get) options="--help -h $password_options --encoding" ;;
    set) options="--help -h $password_options --encoding --value-file --value-stdin --value-env" ;;
    password)
        paths=""
        case $subcommand in
        "")
            options="--help -h"
            words="set delete status verify"
            ;;
        set | verify) options="--help -h $password_options" ;;
        *) options="--help -h" ;;
        esac
        ;;
    *) options="--help -h" ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    elif [[ -n $words ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
    elif [[ -n $paths ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    else
        COMPREPLY=()
    fi
}

complete -o filenames -o bashdefault -F _cryptbf cryptbf
