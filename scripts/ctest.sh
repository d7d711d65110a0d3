#!/usr/bin/env bash
# make test and make freedos: ctest in the build folder DIR, with the rest of the arguments.
# A test's line is shown only when it did not pass (then with its output); ctest's summary ends it.
# Without the FreeDOS kit every FreeDOS case is skipped: the summary says so once, with how many
# and where the kit is looked for, in place of a line for each.
set -euo pipefail
dir=$1
shift
freedos=$(python3 "$(dirname "$0")/../e2e/runner.py" --engine freedos --why-not)
cd "$dir"
ctest --output-on-failure "$@" 2>&1 |
    awk -v freedos="$freedos" '
         /^Test project / || /^ *Start +[0-9]+: / { next }
         /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .*( Passed|\*\*\*Skipped) +[0-9.]+ sec$/ { next }
         freedos != "" && /^\t *[0-9]+ - e2e\.freedos[a-z_]*\.[^ ]+ \(Skipped\)$/ { skipped++; next }
         { print; fflush() }
         END { if (skipped) printf "\t%d FreeDOS cases skipped: %s\n", skipped, freedos }'
