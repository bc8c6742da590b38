#!/usr/bin/env bash
# The layer check on scratch trees: each case adds one include or one statement and expects the
# check to pass or to fail naming file:line; then the check passes on the real tree.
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

# A view's statement | expected: a colour comes from Theme, never a literal of the view's own.
colours=(
  'p.setPen(QColor(0xE5, 0xE6, 0xE8));|fail'
  'p.setBrush(QColor(0, 0, 0, 40));|fail'
  'p.fillRect(r, Qt::white);|fail'
  'w->setStyleSheet(QStringLiteral("background:#EAF2FD;"));|fail'
  'w->setStyleSheet(QStringLiteral("background:rgba(8,184,96,26);"));|fail'
  'w->setStyleSheet(QStringLiteral("#box{background:white;}"));|fail'
  'ink.setColorAt(0, QColor::fromRgb(0x1BBE69));|fail'
  'p.setPen(Theme::current().colors.divider);|pass'
  'w->setStyleSheet(QStringLiteral("background:%1;").arg(Theme::css(c.surface)));|pass'
  'h = qHashMulti(h, c.rgba());|pass'
  'w->setObjectName(QStringLiteral("#detailBack"));|pass'
)
for c in "${colours[@]}"; do
  statement=${c%|*}
  expected=${c##*|}
  rm -rf "$scratch/src"
  mkdir -p "$scratch/src/voice/ui"
  printf '// scratch\nvoid f() {\n    %s\n}\n' "$statement" >"$scratch/src/voice/ui/v.cpp"
  out=$(bash "$check" "$scratch" 2>&1)
  rc=$?
  if [ "$expected" = pass ] && [ $rc -ne 0 ]; then
    echo "FAIL: '$statement' should pass, got: $out"; failures=$((failures + 1))
  elif [ "$expected" = fail ] && ! grep -qF "src/voice/ui/v.cpp:3: a colour literal" <<<"$out"; then
    echo "FAIL: '$statement' should fail naming its line, got: $out"; failures=$((failures + 1))
  fi
done
# The same statement in a core file is no view's colour.
rm -rf "$scratch/src"
mkdir -p "$scratch/src/voice"
printf '// scratch\nvoid f() {\n    p.setPen(QColor(0, 0, 0));\n}\n' >"$scratch/src/voice/v.cpp"
if ! out=$(bash "$check" "$scratch" 2>&1); then
  echo "FAIL: a colour in a core file should pass, got: $out"; failures=$((failures + 1))
fi

# Includes between a.* and b.* of src/notes (file:include ...) | expected: two files of one folder
# never include each other, whether through their headers or their sources.
circles=(
  "a.cpp:notes/b.h|pass"
  "a.cpp:notes/b.h b.cpp:notes/a.h|fail"
  "a.h:notes/b.h b.cpp:a.h|fail"
  "a.h:notes/b.h b.h:notes/a.h|fail"
  "ui/a.cpp:notes/a.h a.cpp:notes/b.h|pass"
)
for c in "${circles[@]}"; do
  edges=${c%|*}
  expected=${c##*|}
  rm -rf "$scratch/src"
  mkdir -p "$scratch/src/notes/ui"
  for f in a.h a.cpp b.h b.cpp ui/a.h; do printf '#pragma once\n' >"$scratch/src/notes/$f"; done
  for edge in $edges; do
    printf '// scratch\n#include <QString>\n#include "%s"\n' "${edge#*:}" >"$scratch/src/notes/${edge%%:*}"
  done
  out=$(bash "$check" "$scratch" 2>&1)
  rc=$?
  last=${edges##* }
  if [ "$expected" = pass ] && [ $rc -ne 0 ]; then
    echo "FAIL: includes $edges should pass, got: $out"; failures=$((failures + 1))
  elif [ "$expected" = fail ] &&
       ! grep -qF "src/notes/${last%%:*}:3: #include \"${last#*:}\": makes a circle" <<<"$out"; then
    echo "FAIL: includes $edges should fail naming the include, got: $out"; failures=$((failures + 1))
  fi
done

if ! out=$(bash "$check" "$repo" 2>&1); then
  echo "FAIL: the tree breaks its layers:"; echo "$out"; failures=$((failures + 1))
fi

[ $failures -eq 0 ] && echo "check-layers: all cases hold"
exit $((failures > 0))
