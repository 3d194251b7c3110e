# bash completion for zelp: commands, their subcommands and options, and game names.
# The commands, subcommands and options are read from zelp's own help texts, so they follow
# whatever zelp it completes for; game names come from `zelp game list` in the home the command
# line names (--home DIR, else $ZELP_HOME, else ~/.zelp).

# Prints the words of zelp's help text for TOPIC (empty: the overview) that COMMAND takes.
_zelp_help_words()
{
    local program=$1 what=$2 topic=$3
    local text
    if [[ -n $topic ]]; then
        text=$("$program" help "$topic" 2>/dev/null)
    else
        text=$("$program" --help 2>/dev/null)
    fi
    case $what in
    commands)
        # The first word of each indented line below "Commands:".
        awk '/^Commands:/ {on = 1; next} on && /^$/ {exit} on && /^  [a-z]/ {print $1}' <<<"$text" | sort -u
        ;;
    subcommands)
        # The words after "  TOPIC " in the overview, up to the first argument or option.
        awk -v topic="$topic" '
            /^Commands:/ {on = 1; next}
            on && /^$/ {exit}
            on && $1 == topic {
                # The usage ends where two blanks start the description.
                line = substr($0, 3)
                cut = index(line, "  ")
                if (cut) line = substr(line, 1, cut - 1)
                n = split(line, w, " ")
                for (i = 2; i <= n; i++) {
                    word = w[i]
                    gsub(/[][]/, "", word)
                    if (word == "|" || word == topic) continue
                    if (word !~ /^[a-z|]+$/) break
                    m = split(word, parts, "|")
                    for (j = 1; j <= m; j++) if (parts[j] != "") print parts[j]
                }
            }' <<<"$("$program" --help 2>/dev/null)" | sort -u
        ;;
    options)
        grep -oE -- '(^|[[ ,(])--?[a-zA-Z][a-zA-Z-]*' <<<"$text" | sed -E 's/^[[ ,(]//' | sort -u
        ;;
    esac
}

_zelp()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local program=${COMP_WORDS[0]}

    # The global options before the command, the command and its subcommand.
    local -a home=()
    local command="" sub="" command_at=0 sub_at=0 i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --home|--plugin)
            [[ $word == --home ]] && home=(--home "${COMP_WORDS[i+1]}")
            ((i++))
            ;;
        -*) ;;
        *)
            if [[ -z $command ]]; then
                command=$word
                command_at=$i
            elif [[ -z $sub ]]; then
                sub=$word
                sub_at=$i
            fi
            ;;
        esac
    done

    case $prev in
    --home|--screenshot)
        COMPREPLY=($(compgen -d -- "$cur"))
        return
        ;;
    --plugin|--body-file)
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    --game)
        COMPREPLY=($(compgen -W "$("$program" "${home[@]}" game list 2>/dev/null)" -- "$cur"))
        return
        ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$(_zelp_help_words "$program" options "")" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(_zelp_help_words "$program" commands "")" -- "$cur"))
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_zelp_help_words "$program" options "$command")" -- "$cur"))
        return
    fi

    local subcommands
    subcommands=$(_zelp_help_words "$program" subcommands "$command")
    if [[ -n $subcommands && -z $sub ]]; then
        COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
        return
    fi

    # A game's name is the first argument of these commands (after the subcommand of game).
    local first=0
    case $command in
    help)
        COMPREPLY=($(compgen -W "$(_zelp_help_words "$program" commands "")" -- "$cur"))
        return
        ;;
    game)
        case $sub in set|unset|show|remove) first=$sub_at ;; esac
        ;;
    inbox|send|settings) first=$command_at ;;
    fetch)
        # Any number of games.
        COMPREPLY=($(compgen -W "$("$program" "${home[@]}" game list 2>/dev/null)" -- "$cur"))
        return
        ;;
    esac
    if ((first > 0)); then
        local arguments=0
        for ((i = first + 1; i < COMP_CWORD; i++)); do
            [[ ${COMP_WORDS[i]} == -* ]] || arguments=$((arguments + 1))
        done
        if ((arguments == 0)); then
            COMPREPLY=($(compgen -W "$("$program" "${home[@]}" game list 2>/dev/null)" -- "$cur"))
            return
        fi
    fi
    # The rest of a game command is KEY=VALUE or KEY; elsewhere a file is the best guess.
    [[ $command == game ]] || COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _zelp zelp
