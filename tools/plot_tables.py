#!/usr/bin/python3
"""Draws the four tables of a generated file as heat maps over alpha and beta.

usage: plot_tables.py SPIKETBL.C OUTPUT.PNG   (needs matplotlib)
"""
import math
import re
import sys

try:
    import matplotlib
except ImportError:
    sys.exit("plot_tables.py needs matplotlib: on Debian, sudo apt-get install python3-matplotlib")

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

AXIS = [0.01, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.99]
TITLES = [
    "non-linear nmos driven low / pmos driven high",
    "non-linear nmos driven high / pmos driven low",
    "linear RC spike",
    "linear RC delay (log10)",
]


def initialiser(text, name):
    """The numbers of the flat initialiser after the declaration of name."""
    start = text.index("{", text.index(name))
    body = re.sub(r"/\*.*?\*/", "", text[start + 1:text.index("};", start)], flags=re.S)
    return [float(v) for v in body.replace("\n", " ").split(",") if v.strip()]


def main(source, output):
    text = open(source, encoding="ascii").read()
    spikes = initialiser(text, "spikeTable")
    delays = initialiser(text, "delayTable")
    n = len(AXIS)
    blocks = [spikes[k * n * n:(k + 1) * n * n] for k in range(3)]
    blocks.append([math.log10(d) for d in delays])

    fig, axes = plt.subplots(2, 2, figsize=(11, 9.5), constrained_layout=True)
    labels = [str(v) for v in AXIS]
    for ax, title, values in zip(axes.flat, TITLES, blocks):
        grid = [values[row * n:(row + 1) * n] for row in range(n)]
        image = ax.imshow(grid, origin="lower", cmap="viridis")
        ax.set_title(title, fontsize=13)
        ax.set_xticks(range(n), labels, fontsize=10, rotation=45)
        ax.set_yticks(range(n), labels, fontsize=10)
        ax.set_xlabel("alpha", fontsize=11)
        ax.set_ylabel("beta", fontsize=11)
        fig.colorbar(image, ax=ax, shrink=0.85)
    fig.suptitle("quorvelin tables over the alpha x beta grid", fontsize=14)
    fig.savefig(output, dpi=80)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    main(sys.argv[1], sys.argv[2])
