#!/usr/bin/env bash
# Measures the renderer's hands: for each pose of docs/hand-sizes.json (a hand on the optical
# axis at 500 to 1300 mm), the box's width, height and longer side at 1 m (grid pixels x
# metres: the size at distance d is that / d in metres) and where the palm centre lies in the
# box (share of its width from the left, of its height from the top). The hand cascades are
# framed by these numbers (scripts/cascade-kinds.sh, docs/cascades.md).
# Usage: scripts/hand-sizes.sh (needs the built zyta-sim)
set -euo pipefail
cd "$(dirname "$0")/.."
scene=docs/hand-sizes.json
poses=$(sed -n '/^\/\/ Poses/,/^{/p' "$scene" | sed '1d;$d;s|^// *||' | tr '\n' ' ' | sed 's/\. *$//')
build/bin/zyta-sim "$scene" --every 100 --from 0 --to "$(sed -n 's/.*"duration_ms": *\([0-9]*\).*/\1/p' "$scene" | head -1)" --no-png |
    awk -v poses="$poses" '
    BEGIN { n = split(poses, names, "; *"); printf "%-18s %6s %6s %6s %6s %6s %9s\n", "pose", "w@1m", "h@1m", "L@1m", "cx/w", "cy/h", "L 500-1300" }
    /"box"/ {
        line = $0
        sub(/.*"cx": */, "", line); cx = line + 0
        line = $0; sub(/.*"cy": */, "", line); cy = line + 0
        line = $0; sub(/.*"box": *\[/, "", line); split(line, b, /[],]/)
        line = $0; sub(/.*"depth_mm": */, "", line); d = line + 0
        i = int(k / 9) + 1; k++
        w = b[3] - b[1]; h = b[4] - b[2]; L = w > h ? w : h
        sw[i] += w * d / 1000; sh[i] += h * d / 1000; sl[i] += L * d / 1000
        fx[i] += (cx - b[1]) / w; fy[i] += (cy - b[2]) / h; c[i]++
        if (d == 500) near[i] = L; if (d == 1300) far[i] = L
    }
    END {
        for (i = 1; i <= n; i++)
            if (c[i] > 0)
                printf "%-18s %6.1f %6.1f %6.1f %6.2f %6.2f %4d-%d\n", names[i], sw[i] / c[i], sh[i] / c[i], sl[i] / c[i], fx[i] / c[i], fy[i] / c[i], near[i], far[i]
    }'
