#!/usr/bin/env bash
# The include-layer check on scratch trees: each case adds one include and expects the check to
# pass or to fail naming file:line and the include; then the check passes on the real tree.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
check="$repo/scripts/check-layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# file | include | expected (pass or fail)
cases=(
  "src/foundation/a.cpp|models/m.h|fail"
  "src/models/m.cpp|foundation/a.h|pass"
  "src/db/d.cpp|account/x.h|fail"
  "src/sync/s.cpp|transfer/t.h|pass"
  "src/account/x.cpp|account/ui/v.h|fail"
  "src/account/ui/v.cpp|account/x.h|pass"
  "src/account/ui/v.cpp|editor/ui/e.h|fail"
  "src/editor/ui/e.cpp|account/ui/v.h|pass"
  "src/editor/e.cpp|controls/c.h|pass"
  "src/notes/n.cpp|shell/h.h|fail"
  "src/shell/h.cpp|notes/n.h|pass"
  "src/editor/e.cpp|ui/e.h|fail"
  "src/platform/p.cpp|foundation/a.h|fail"
)

for c in "${cases[@]}"; do
  IFS='|' read -r file include expected <<<"$c"
  rm -rf "$scratch/src"
  for f in foundation/a.h models/m.h account/x.h account/ui/v.h editor/ui/e.h transfer/t.h \
           controls/c.h notes/n.h shell/h.h; do
    mkdir -p "$scratch/src/$(dirname "$f")"
    echo '#pragma once' >"$scratch/src/$f"
  done
  mkdir -p "$scratch/$(dirname "$file")"
  printf '// scratch\n#include <QString>\n#include "%s"\n' "$include" >"$scratch/$file"
  out=$(bash "$check" "$scratch" 2>&1)
  rc=$?
  if [ "$expected" = pass ] && [ $rc -ne 0 ]; then
    echo "FAIL: $file including $include should pass, got: $out"; failures=$((failures + 1))
  elif [ "$expected" = fail ]; then
    if [ $rc -eq 0 ]; then
      echo "FAIL: $file including $include should fail"; failures=$((failures + 1))
    elif ! grep -qF "$file:3: #include \"$include\"" <<<"$out"; then
      echo "FAIL: $file including $include: the offence is not named: $out"; failures=$((failures + 1))
    fi
  fi
done

# A view's statement | expected: labels and tool tips say how their text is read.
formats=(
  'auto* l = new QLabel(name, this);|fail'
  'auto* l = plainLabel(name, this);|pass'
  'b->setToolTip(name);|fail'
  'b->setToolTip(plainToolTip(name));|pass'
  'b->setToolTip(QStringLiteral("同步"));|pass'
  'QToolTip::showText(pos, row->name, this);|fail'
  'doc->setMarkdown(cell, QTextDocument::MarkdownDialectGitHub);|fail'
  'edit->setHtml(html);|fail'
  'cursor.insertHtml(html);|fail'
  'doc->setOutsideMarkdown(cell);|pass'
  'doc->setOutsideHtml(html);|pass'
)
for c in "${formats[@]}"; do
  statement=${c%|*}
  expected=${c##*|}
  rm -rf "$scratch/src"
  mkdir -p "$scratch/src/notes/ui"
  printf '// scratch\nvoid f() {\n    %s\n}\n' "$statement" >"$scratch/src/notes/ui/v.cpp"
  out=$(bash "$check" "$scratch" 2>&1)
  rc=$?
  if [ "$expected" = pass ] && [ $rc -ne 0 ]; then
    echo "FAIL: '$statement' should pass, got: $out"; failures=$((failures + 1))
  elif [ "$expected" = fail ] && ! grep -qF "src/notes/ui/v.cpp:3:" <<<"$out"; then
    echo "FAIL: '$statement' should fail naming its line, got: $out"; failures=$((failures + 1))
  fi
done

if ! out=$(bash "$check" "$repo" 2>&1); then
  echo "FAIL: the tree breaks its layers:"; echo "$out"; failures=$((failures + 1))
fi

[ $failures -eq 0 ] && echo "check-layers: all cases hold"
exit $((failures > 0))
