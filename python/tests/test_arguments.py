"""Wrong arguments raise TypeError or ValueError; a failed run never raises."""
import collections.abc
import pathlib

import pytest

import flipset
from conftest import FIXTURES

BOUNCE = next(p for p in FIXTURES if p.name == "bounce.gif").read_bytes()
PARTS = flipset.split(BOUNCE)
HEADER = flipset.Header("h.gif", 0, 0, 0, 0, 0)


class Pairs(collections.abc.Mapping):
    """A mapping whose items() gives whatever it was made with."""

    def __init__(self, items):
        self._items = items

    def __getitem__(self, key):
        return dict(self._items)[key]

    def __iter__(self):
        return iter(pair[0] for pair in self._items)

    def __len__(self):
        return len(self._items)

    def items(self):
        return list(self._items)


def test_a_mapping_whose_items_are_lists_is_taken():
    lists = Pairs([[name, data] for name, data in PARTS.files.items()])
    assert flipset.assemble(PARTS.control, lists) == flipset.assemble(PARTS.control, PARTS.files)


def frame(**fields):
    values = dict(filename="a.gif", posx=0, posy=0, localcolor=0, disposal=0, input=0, delay=5,
                  transpar=-1)
    values.update(fields)
    return flipset.Frame(**values)


@pytest.mark.parametrize("call", [
    lambda: flipset.split("GIF89a"),
    lambda: flipset.split(None),
    lambda: flipset.split(1494),
    lambda: flipset.split([71, 73, 70]),
    lambda: flipset.assemble(None, PARTS.files),
    lambda: flipset.assemble(42, PARTS.files),
    lambda: flipset.assemble(PARTS.control, list(PARTS.files.items())),
    lambda: flipset.assemble(PARTS.control, None),
    lambda: flipset.assemble(PARTS.control, {**PARTS.files, "_001_.gif": "text"}),
    lambda: flipset.assemble(PARTS.control, {**PARTS.files, "_001_.gif": None}),
    lambda: flipset.assemble(PARTS.control, {1: BOUNCE}),
    lambda: flipset.assemble(PARTS.control, {pathlib.Path("_001_.gif"): BOUNCE}),
    lambda: flipset.assemble(PARTS.control, Pairs([("_001_.gif", BOUNCE, 1)])),
    lambda: flipset.assemble(PARTS.control, Pairs([3])),
    lambda: flipset.split(BOUNCE, copy=True, nothing=1),
    lambda: flipset.parse(None),
    lambda: flipset.parse(3),
    lambda: flipset.format(PARTS.control),
    lambda: flipset.format(None),
    lambda: flipset.format(flipset.Animation(flipset.Header("h.gif", "0", 0, 0, 0, 0))),
    lambda: flipset.format(flipset.Animation(flipset.Header(b"h.gif", 0, 0, 0, 0, 1.5))),
    lambda: flipset.format(flipset.Animation(flipset.Header(None, 0, 0, 0, 0, 0))),
    lambda: flipset.format(flipset.Animation(HEADER, [frame(delay=None)])),
    lambda: flipset.format(flipset.Animation(HEADER, [frame(filename=7)])),
    lambda: flipset.format(flipset.Animation(HEADER, [HEADER])),
    lambda: flipset.format(flipset.Animation(HEADER, 5)),
    lambda: flipset.split_file(None),
    lambda: flipset.split_file(17),
    lambda: flipset.split_file("a.gif", 3),
    lambda: flipset.assemble_file("a.ctr", None),
    lambda: flipset.assemble_file(b"a.ctr", "out.gif", ["dir"]),
], ids=lambda call: "")
def test_wrong_types_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("call", [
    lambda: flipset.assemble("h\udaff.gif 0 0 0 0 0", {}),  # no bytes for a lone surrogate
    lambda: flipset.assemble(PARTS.control, {"a\x00.gif": BOUNCE}),
    lambda: flipset.assemble(PARTS.control, {b"a\x00.gif": BOUNCE}),
    lambda: flipset.assemble(PARTS.control, {"_001_.gif": BOUNCE, b"_001_.gif": BOUNCE}),
    lambda: flipset.assemble(PARTS.control, {"caf\u00e9.gif": BOUNCE, b"caf\xc3\xa9.gif": BOUNCE}),
    lambda: flipset.format(flipset.Animation(HEADER, [frame(delay=2**31)])),
    lambda: flipset.format(flipset.Animation(HEADER, [frame(posx=-2**31 - 1)])),
    lambda: flipset.format(flipset.Animation(HEADER, [frame(posx=10**30)])),
    lambda: flipset.split_file("a\x00.gif"),
    lambda: flipset.assemble_file("a.ctr", "out\x00.gif"),
], ids=lambda call: "")
def test_values_no_run_can_take_raise_value_error(call):
    with pytest.raises(ValueError):
        call()


def test_failed_runs_return_their_report(tmp_path):
    for result in (flipset.split(b"GIF89"), flipset.assemble("nothing.gif 0 0 0 0 0", {}),
                   flipset.parse("h.gif 1 2"), flipset.split_file(tmp_path / "none.gif", tmp_path),
                   flipset.assemble_file(tmp_path / "none.ctr", tmp_path / "out.gif")):
        assert result.status == 1 and result.code > 0 and not result.ok
        assert result.text.startswith(f"\nerror in line {result.line} ({result.code})  ")
