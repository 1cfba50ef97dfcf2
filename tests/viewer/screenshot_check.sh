#!/usr/bin/env bash
# Starts the reader on a PDF under Xvfb, waits for its window, grabs the screen and checks
# the caption and that the page is drawn: a large white page area in the window, and,
# with --expect-ink, dark marks (text) on it.
# Usage: screenshot_check.sh PDFSTUB FILE.pdf OUT.png [--expect-ink]
set -euo pipefail
if [[ ${1:-} == --inner ]]; then
  shift
  pdfstub=$1 file=$2 out=$3 ink=${4:-}
  "$pdfstub" "$file" &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  caption="Corvane PDF Reader - [$(basename "$file")]"
  found=
  for _ in $(seq 1 200); do
    if xwininfo -root -tree 2>/dev/null | grep -qF "\"$caption\""; then
      found=1
      break
    fi
    sleep 0.2
  done
  if [[ -z $found ]]; then
    echo "FAIL: no window captioned \"$caption\"" >&2
    xwininfo -root -tree >&2 || true
    exit 1
  fi
  # The first paint can be slow on a loaded machine: look again for up to 20 seconds.
  passed=
  for attempt in $(seq 1 20); do
    sleep 1
    import -window root -depth 8 "$out"
    import -window root -depth 8 "rgb:$out.rgb"
    screen=$(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
    window=$(xwininfo -name "$caption" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
                                               /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
    if python3 - "$out.rgb" $screen $window "$ink" <<'EOF'
import sys
path = sys.argv[1]
sw, sh, x0, y0, ww, wh = (int(v) for v in sys.argv[2:8])
ink_wanted = sys.argv[8] if len(sys.argv) > 8 else ""
data = open(path, "rb").read()
assert len(data) == sw * sh * 3, "unexpected screenshot size"
white = dark = other = 0
rows = {}
cols = {}
pixels = {}
for y in range(max(0, y0), min(sh, y0 + wh)):
    row = data[(y * sw + max(0, x0)) * 3:(y * sw + min(sw, x0 + ww)) * 3]
    for i in range(0, len(row), 3):
        r, g, b = row[i], row[i + 1], row[i + 2]
        x = max(0, x0) + i // 3
        if r > 245 and g > 245 and b > 245:
            white += 1
            rows[y] = rows.get(y, 0) + 1
            cols[x] = cols.get(x, 0) + 1
        elif r < 100 and g < 100 and b < 100:
            dark += 1
            pixels[(x, y)] = True
        else:
            other += 1
total = max(1, ww * wh)
print(f"window {ww}x{wh}+{x0}+{y0}: white {white / total:.3f}  dark {dark / total:.4f}  other {other / total:.3f}")
if white < total * 0.20:
    sys.exit("FAIL: no page drawn (too little white in the window)")
if other < total * 0.02:
    sys.exit("FAIL: no window chrome (menus, tool bar, status bar)")
# The page: the longest runs of rows and of columns that are mostly white (menus, tool bar
# and status bar are not; a panel's frame line may be, but alone). Gaps of a few pixels are
# the page's own lines.
def longest_run(counts, limit):
    best, start, previous = (0, -1, -2), None, None
    for v in sorted(k for k, n in counts.items() if n > limit):
        if previous is None or v > previous + 8:
            start = v
        previous = v
        if v - start + 1 > best[0]:
            best = (v - start + 1, start, v)
    return best
_, top, bottom = longest_run(rows, ww * 0.3)
_, left, right = longest_run(cols, wh * 0.3)
if top < 0 or left < 0:
    sys.exit("FAIL: no page area found")
ink = sum(1 for (x, y) in pixels if left <= x <= right and top <= y <= bottom)
area = (right - left + 1) * (bottom - top + 1)
print(f"page area {right - left + 1}x{bottom - top + 1}+{left}+{top}: ink {ink / area:.4f}")
if ink_wanted == "--expect-ink" and ink < area * 0.001:
    sys.exit("FAIL: the page shows no ink")
print("PASS")
EOF
    then
      passed=1
      break
    fi
  done
  rm -f "$out.rgb"
  [[ -n $passed ]] || exit 1
  exit 0
fi

pdfstub=$1 file=$2 out=$3 ink=${4:-}
if [[ ! -r $file ]]; then
  echo "SKIP: $file is missing"
  exit 77
fi
for tool in xvfb-run xwininfo import python3; do
  if ! command -v $tool >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77 # ctest's skip code (SKIP_RETURN_CODE): a visible skip, not a pass
  fi
done
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
export XDG_CONFIG_HOME=$config
unset QT_QPA_PLATFORM
# xvfb-run -a picks a free display by looking, so two X servers started at once can pick the
# same one and one of them fails to start: try once more on a failure.
for attempt in 1 2; do
  if xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inner "$pdfstub" "$file" "$out" "$ink"; then
    exit 0
  fi
  echo "attempt $attempt failed" >&2
  sleep $((RANDOM % 3 + 1))
done
exit 1
