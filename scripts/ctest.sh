#!/usr/bin/env bash
# make test and make freedos: ctest in the build folder DIR, with the rest of the arguments.
# A test's line is shown only when it did not pass (then with its output); ctest's summary ends it.
set -euo pipefail
dir=$1
shift
cd "$dir"
ctest --output-on-failure "$@" 2>&1 |
    awk '/^Test project / || /^ *Start +[0-9]+: / { next }
         /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .*( Passed|\*\*\*Skipped) +[0-9.]+ sec$/ { next }
         { print; fflush() }'
