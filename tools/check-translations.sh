#!/usr/bin/env bash
# Checks that every text of the interface has its English: no Chinese text
# in the code outside tr(), QCoreApplication::translate() or
# QT_TRANSLATE_NOOP() (a line may say "not translated" and why), and no
# text of the code that translations/pixvane_en.ts lacks or leaves without
# English. "cmake --build build --target update-translations" adds new
# texts to the .ts file; their English is written there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lupdate=${LUPDATE:-}
if [ -z "$lupdate" ]; then
    lupdate=$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)
fi
status=0

# Quoted texts holding a Chinese character, outside comments.
literals=$(grep -rnP '"[^"]*[\x{3400}-\x{9fff}\x{3000}-\x{303f}\x{ff00}-\x{ffef}][^"]*"' "$root/src" \
    | grep -v 'not translated' \
    | perl -CSD -ne 'print if !/^\S+:\d+:\s*\/\// && s/\s\/\/\s.*$//r =~ /"[^"]*[\x{3400}-\x{9fff}\x{3000}-\x{303f}\x{ff00}-\x{ffef}]/' \
    | grep -vP '(\btr|translate|QT_TRANSLATE_NOOP)\(' || true)
if [ -n "$literals" ]; then
    echo "Chinese texts that do not go through tr() or translate():"
    echo "$literals"
    status=1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/translations/pixvane_en.ts" "$work/check.ts"
(cd "$root" && "$lupdate" -silent -locations none -no-obsolete -source-language zh_CN -target-language en \
    src -ts "$work/check.ts")
if grep -q 'type="unfinished"' "$work/check.ts"; then
    echo "Texts without English in translations/pixvane_en.ts:"
    grep -B1 'type="unfinished"' "$work/check.ts" | grep '<source>' | sed 's/^ *//'
    status=1
fi
[ "$status" = 0 ] && echo "every text has its English"
exit "$status"
