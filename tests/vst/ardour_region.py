#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Places a stereo sound file from the session's audio folder on the track "VT"
of a saved Ardour 7 session, from 0 for the given number of samples, with the
session range around it; and writes the 32-bit float WAV export preset that
ardour_session.lua asks for.

Usage: ardour_region.py SESSION.ardour FILE.wav SAMPLES EXPORT_PRESET_DIR
"""
import os
import re
import sys

SUPERCLOCK = 282240000  # Ardour 7's time unit per second
PRESET_ID = "f4b5a8a3-5b7e-4d1c-9f0e-766f726c6578"
FORMAT_ID = "0b3c1f52-8f0e-4a39-9a6c-766f726c6578"


def region(rid, whole, length):
    # Fades off: the loop must reach the plug-in as it is in the file.
    return (
        '<Region name="loop" muted="0" opaque="1" locked="0" video-locked="0" automatic="0" '
        f'whole-file="{whole}" import="0" external="0" sync-marked="0" left-of-split="0" '
        'right-of-split="0" hidden="0" position-locked="0" valid-transients="0" start="a0" '
        f'length="a{length}@a0" position="a0" sync-position="a0" ancestral-start="a0" '
        f'ancestral-length="a{length}@a0" stretch="1" shift="1" layering-index="0" '
        'envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="0" '
        'fade-out-active="0" scale-amplitude="1" '
        f'id="{rid}" type="audio" first-edit="nothing" source-0="90001" source-1="90002" '
        'master-source-0="90001" master-source-1="90002" channels="2"/>'
    )


def main():
    path, name, samples, preset_dir = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    text = open(path).read()
    rate = int(re.search(r'<Session [^>]*sample-rate="(\d+)"', text).group(1))
    length = samples * SUPERCLOCK // rate
    playlist = re.search(r'<Route [^>]*name="VT"[^>]*audio-playlist="(\d+)"', text).group(1)
    sources = "".join(
        f'<Source name="{name}" type="audio" flags="" id="{90001 + c}" channel="{c}" '
        'origin="" gain="1"/>'
        for c in (0, 1)
    )
    for old, new in (
        ("<Sources/>", f"<Sources>{sources}</Sources>"),
        ("<Regions/>", f"<Regions>{region(90003, 1, length)}</Regions>"),
        (
            "<Locations/>",
            f'<Locations><Location id="90005" name="session" start="a0" end="a{length}" '
            'flags="IsSessionRange" locked="0" timestamp="0"/></Locations>',
        ),
    ):
        assert text.count(old) == 1, old
        text = text.replace(old, new)
    text, n = re.subn(
        rf'(<Playlist id="{playlist}"[^>]*?)/>',
        lambda m: m.group(1) + ">" + region(90004, 0, length) + "</Playlist>",
        text,
    )
    assert n == 1, "no empty playlist for the track"
    open(path, "w").write(text)

    os.makedirs(preset_dir, exist_ok=True)
    with open(os.path.join(preset_dir, "vorlex-test.format"), "w") as f:
        f.write(
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<ExportFormatSpecification name="Vorlex test float" id="{FORMAT_ID}" '
            'with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" '
            'soundcloud-upload="false">\n'
            '  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" '
            'has-sample-format="true" channel-limit="256"/>\n'
            '  <SampleRate rate="1"/>\n  <SRCQuality quality="SRC_SincBest"/>\n'
            '  <EncodingOptions>\n'
            '    <Option name="sample-format" value="SF_Float"/>\n'
            '    <Option name="dithering" value="D_None"/>\n'
            '    <Option name="tag-metadata" value="false"/>\n'
            '    <Option name="tag-support" value="false"/>\n'
            '    <Option name="broadcast-info" value="false"/>\n'
            '  </EncodingOptions>\n'
            '  <Processing>\n    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" '
            'dbtp="-1"/>\n  </Processing>\n'
            '</ExportFormatSpecification>\n'
        )
    with open(os.path.join(preset_dir, "vorlex-test.preset"), "w") as f:
        f.write(
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<ExportPreset id="{PRESET_ID}" name="Vorlex test">\n'
            f'  <ExportFormat id="{FORMAT_ID}"/>\n'
            '  <ExportFilename>\n    <Folder relative="1" path="export"/>\n'
            '    <Field name="label" enabled="0"/>\n    <Field name="session" enabled="0"/>\n'
            '    <Field name="snapshot" enabled="0"/>\n    <Field name="timespan" enabled="1"/>\n'
            '    <Field name="revision" enabled="0"/>\n'
            '    <Field name="time" enabled="0" value="T_None"/>\n'
            '    <Field name="date" enabled="0" value="D_None"/>\n'
            '  </ExportFilename>\n</ExportPreset>\n'
        )


if __name__ == "__main__":
    main()
