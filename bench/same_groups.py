#!/usr/bin/python3
"""Whether two output files hold the same diagram in another order.

    same_groups.py OLD NEW

Compares the edge groups (four lines each) as multisets and the hull-id
lists as lists. Prints "same bytes", "reordered: N groups" or what differs;
exits 0 when the files are the same or only reordered, 1 otherwise.
"""
import sys
from collections import Counter


def parse(path):
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").splitlines()
    edge = [l for l in lines if l.count("\t") == 2]
    hull = [l for l in lines if "\t" not in l]
    return Counter(tuple(edge[i:i + 4]) for i in range(0, len(edge), 4)), hull


def compare(old, new):
    """(kind, text): kind 0 same bytes, 1 reordered, 2 different."""
    with open(old, "rb") as a, open(new, "rb") as b:
        if a.read() == b.read():
            return 0, "same bytes"
    go, ho = parse(old)
    gn, hn = parse(new)
    if go == gn and ho == hn:
        return 1, "reordered: %d groups" % sum(go.values())
    return 2, "different: %d groups only in the first, %d only in the second, hull %s" % (
        sum((go - gn).values()), sum((gn - go).values()), "same" if ho == hn else "different")


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    kind, text = compare(argv[1], argv[2])
    print(text)
    return 0 if kind < 2 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
