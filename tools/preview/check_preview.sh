#!/bin/sh
# Runs quellum-preview in each language given (default: English and German) into a fresh
# folder and checks that every picture is there and more than a flat image (a PNG of one
# colour is a few hundred bytes).
# Usage: check_preview.sh QUELLUM_PREVIEW WORK_FOLDER [LANGUAGE...]
set -eu
preview=$1
work=$2
shift 2
[ "$#" -gt 0 ] || set -- en de
rm -rf "$work"
status=0
for language in "$@"; do
    "$preview" "$work/$language" --language "$language" || status=1
    for state in voice other-estimate er-learning er-curve emphasis difference preferences search preset-menu about; do
        for size in 736x400 1100x640; do
            file="$work/$language/$state-$size.png"
            if [ ! -f "$file" ]; then
                echo "missing: $file"
                status=1
            elif [ "$(wc -c <"$file")" -lt 8000 ]; then
                echo "too small to be a screenshot: $file ($(wc -c <"$file") bytes)"
                status=1
            fi
        done
    done
    [ -s "$work/$language/contact-sheet.png" ] || { echo "missing: $work/$language/contact-sheet.png"; status=1; }
done
[ "$status" -eq 0 ] && echo "every screenshot written in $work"
exit "$status"
