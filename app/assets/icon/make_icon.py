#!/usr/bin/env python3
"""Draws the application's icon, the same solar camera as the Windows program's icon, as the
1024-pixel PNG that the splash and the offline home show.

Writes orv-cam-qx-icon-master-1024.png next to this script. Run it again after a change of the
picture (host/resources/make_icon.py) and commit the result.
"""
import importlib.util
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parents[2] / "host" / "resources" / "make_icon.py"


def main():
    source = importlib.util.spec_from_file_location("make_icon", SOURCE)
    icon = importlib.util.module_from_spec(source)
    source.loader.exec_module(icon)
    # Two samples a side are plenty at this size and keep the run short.
    exact = icon.coverage
    icon.coverage = lambda inside, x, y: exact(inside, x, y, samples=2)
    HERE.joinpath("orv-cam-qx-icon-master-1024.png").write_bytes(icon.png_entry(icon.draw(1024)))


if __name__ == "__main__":
    main()
