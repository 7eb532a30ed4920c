# fish completion for cryptbf: commands, options and their arguments. The same commands and
# options as `cryptbf --help` and each command's --help (a test keeps them so).

set -l commands encrypt decrypt view edit check rekey merge get set password
set -l password_commands set delete status verify

function __cryptbf_command
    # The command (and the password command's own command) typed so far; options and the values of
    # options that take one are passed over.
    set -l words (commandline -opc)
    set -e words[1]
    set -l found
    set -l skip 0
    for word in $words
        if test $skip -eq 1
            set skip 0
            continue
        end
        switch $word
            case --log --password-file --password-env --old-password-file --old-password-env --out-dir --value-file --value-env --jobs
                set skip 1
            case '-*'
            case '*'
                set -a found $word
        end
    end
    string join ' ' -- $found[1..2]
end

function __cryptbf_is
    set -l command (__cryptbf_command)
    contains -- "$command" $argv
end

complete -c cryptbf -f
complete -c cryptbf -s h -l help -d 'Print the help and exit'
complete -c cryptbf -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version and exit'
complete -c cryptbf -n "not __fish_seen_subcommand_from $commands" -l log -r -F -d 'Write diagnostics to FILE'
complete -c cryptbf -s q -l quiet -d 'Print no lines on standard output'

complete -c cryptbf -n "not __fish_seen_subcommand_from $commands" -a encrypt -d 'Seal plain text files under the password'
complete -c cryptbf -n "not __fish_seen_subcommand_from $commands" -a decrypt -d 'Open protected files with the password, else with the stored keys'
complete -c cryptbf -n "not __fish_seen_subcommand_from $commands" -a view -d 'Print the plain text of a protected file'
complete -c cryptbf -n "not __fish_seen_subcommand_from $commands" -a edit -d 'Edit the plain text of a protected file'
complete -c cryptbf -n "not __fish_seen_subcommand_from $commands" -a check -d 'Say whether each file is protected and which key opens it'
complete -c cryptbf -n "not __fish_seen_subcommand_from $commands" -a rekey -d 'Seal protected files again under a new password'
complete -c cryptbf -n "not __fish_seen_subcommand_from $commands" -a merge -d 'Merge three versions of a protected INI file (git merge driver)'
complete -c cryptbf -n "not __fish_seen_subcommand_from $commands" -a get -d 'Print one value of an INI file'
complete -c cryptbf -n "not __fish_seen_subcommand_from $commands" -a set -d 'Change or add one value of an INI file'
complete -c cryptbf -n "not __fish_seen_subcommand_from $commands" -a password -d 'Manage the stored server password'

complete -c cryptbf -n "__cryptbf_is password" -a set -d 'Store the server password'
complete -c cryptbf -n "__cryptbf_is password" -a delete -d 'Delete the stored server password'
complete -c cryptbf -n "__cryptbf_is password" -a status -d 'Say whether a server password is stored'
complete -c cryptbf -n "__cryptbf_is password" -a verify -d 'Exit 0 when the given password is the stored one'

# Files for the commands that take paths.
complete -c cryptbf -n "__cryptbf_is encrypt decrypt view edit check rekey merge get set" -F

set -l with_password "__cryptbf_is encrypt decrypt view edit check rekey merge get set 'password set' 'password verify'"
complete -c cryptbf -n $with_password -l password-file -r -F -d 'Read the password from the first line of FILE'
complete -c cryptbf -n $with_password -l password-stdin -d 'Read the password from standard input'
complete -c cryptbf -n $with_password -l password-env -x -a '(set -n -x)' -d 'Take the password from an environment variable'
complete -c cryptbf -n $with_password -l ask -d 'Ask for the password on the terminal'

complete -c cryptbf -n "__cryptbf_is view" -l utf8 -d 'Print the text converted to UTF-8'
complete -c cryptbf -n "__cryptbf_is view get set" -l encoding -x -a 'utf-8 1251 866' -d "The text's code page"
complete -c cryptbf -n "__cryptbf_is decrypt" -l salvage -d 'Open a file cut short as far as its whole blocks go'
complete -c cryptbf -n "__cryptbf_is encrypt rekey" -l fallback-password -d 'Seal under the built-in fallback password'

complete -c cryptbf -n "__cryptbf_is rekey" -l old-password-file -r -F -d 'Read the old password from the first line of FILE'
complete -c cryptbf -n "__cryptbf_is rekey" -l old-password-stdin -d 'Read the old password from standard input'
complete -c cryptbf -n "__cryptbf_is rekey" -l old-password-env -x -a '(set -n -x)' -d 'Take the old password from an environment variable'
complete -c cryptbf -n "__cryptbf_is rekey" -l ask-old -d 'Ask for the old password on the terminal'

complete -c cryptbf -n "__cryptbf_is encrypt decrypt" -l each -d 'Treat every path as a source of its own'
complete -c cryptbf -n "__cryptbf_is encrypt decrypt" -s r -l recursive -d 'Take the files in sub-folders as well'
complete -c cryptbf -n "__cryptbf_is check rekey" -s r -l recursive -d 'Take the *.Key files in sub-folders of a folder as well'
complete -c cryptbf -n "__cryptbf_is encrypt decrypt" -l out-dir -x -a '(__fish_complete_directories)' -d 'Write each output into DIR'
complete -c cryptbf -n "__cryptbf_is encrypt decrypt check rekey" -l jobs -x -d 'Work on N files at once'

complete -c cryptbf -n "__cryptbf_is check" -l json -d 'Print a JSON array'
complete -c cryptbf -n "__cryptbf_is check" -l require-protected -d 'Only ask whether each file is protected'

complete -c cryptbf -n "__cryptbf_is set" -l value-file -r -F -d 'Read the value from FILE'
complete -c cryptbf -n "__cryptbf_is set" -l value-stdin -d 'Read the value from standard input'
complete -c cryptbf -n "__cryptbf_is set" -l value-env -x -a '(set -n -x)' -d 'Take the value from an environment variable'
