#!/usr/bin/env python3
"""Bytes at equal butteraugli 3-norm between JPEG encoders (bench/run.sh jpeg).

  jpegcurve.py SCORES REFERENCE LOW HIGH

SCORES holds lines "encoder photo quality distance bytes". For each encoder
and photo the (distance, ln bytes) points are reduced to their Pareto front
and interpolated linearly in distance; the log difference to the REFERENCE
encoder is averaged over distances LOW..HIGH in steps of 0.01 (where both
curves reach), then over photos, and printed as exp of that mean: bytes
relative to the reference at equal distance.
"""
import math
import sys
from collections import defaultdict


def front(points):
    """Pareto front of (distance, ln bytes), sorted by distance."""
    out = []
    for d, b in sorted(points):
        if not out or b < out[-1][1]:
            out.append((d, b))
    return out


def at(curve, d):
    if d < curve[0][0] or d > curve[-1][0]:
        return None
    for (d0, b0), (d1, b1) in zip(curve, curve[1:]):
        if d0 <= d <= d1:
            return b0 if d1 == d0 else b0 + (b1 - b0) * (d - d0) / (d1 - d0)
    return curve[-1][1] if d == curve[-1][0] else None


def ratios(scores, reference, low, high):
    curves = defaultdict(dict)
    points = defaultdict(list)
    for enc, photo, _q, dist, size in scores:
        points[(enc, photo)].append((dist, math.log(size)))
    for (enc, photo), pts in points.items():
        curves[enc][photo] = front(pts)
    result = {}
    for enc in curves:
        per_photo = []
        for photo, ref in curves[reference].items():
            cur = curves[enc].get(photo)
            if not cur:
                continue
            diffs = []
            steps = int(round((high - low) / 0.01))
            for i in range(steps + 1):
                d = low + i * 0.01
                a, b = at(cur, d), at(ref, d)
                if a is not None and b is not None:
                    diffs.append(a - b)
            if diffs:
                per_photo.append(sum(diffs) / len(diffs))
        result[enc] = (math.exp(sum(per_photo) / len(per_photo)) if per_photo else float('nan'), len(per_photo))
    return result


def main():
    path, reference, low, high = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
    scores = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 5 or parts[3] in ('', 'nan'):
                continue
            scores.append((parts[0], parts[1], int(parts[2]), float(parts[3]), int(parts[4])))
    for enc, (ratio, n) in sorted(ratios(scores, reference, low, high).items()):
        print(f"{enc} {ratio:.4f} {n}")


if __name__ == '__main__':
    main()
