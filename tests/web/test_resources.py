#!/usr/bin/env python3
"""The resource files as Windows and the overlay's form will read them: picture formats, icon sizes, manifest."""

import os
import struct
import unittest
import xml.etree.ElementTree as ET

RESOURCES = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))


def png_chunks(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("%s is not a PNG" % path)
    at, chunks = 8, {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.setdefault(kind.decode("latin-1"), data[at + 8:at + 8 + length])
        at += 12 + length
    return chunks


class ResourcesTest(unittest.TestCase):
    def test_item_pictures_are_8_bit_rgb_without_alpha(self):
        # tag: size. The overlay stretches each to 46 x 46; the spatula's picture is the smaller one.
        for tag, size in {5: 60, 6: 60, 7: 60, 8: 60, 9: 60, 10: 60, 11: 60, 12: 54}.items():
            with self.subTest(tag=tag):
                chunks = png_chunks(os.path.join(RESOURCES, "items", "item%d.png" % tag))
                width, height, depth, colour = struct.unpack(">IIBB", chunks["IHDR"][:10])
                self.assertEqual((width, height), (size, size))
                self.assertEqual((depth, colour), (8, 2), "8-bit truecolour, no alpha, no palette")
                self.assertNotIn("tRNS", chunks, "a transparent colour is alpha by another name")

    def test_icon_holds_the_four_sizes(self):
        with open(os.path.join(RESOURCES, "Quorvex.ico"), "rb") as f:
            data = f.read()
        reserved, kind, count = struct.unpack("<HHH", data[:6])
        self.assertEqual((reserved, kind), (0, 1))
        sizes = set()
        for i in range(count):
            width, height, _, _, _, _, length, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
            self.assertLessEqual(offset + length, len(data))
            sizes.add((width or 256, height or 256))
        self.assertTrue({(16, 16), (32, 32), (48, 48), (256, 256)} <= sizes, sizes)

    def test_manifest_asks_what_the_program_needs(self):
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "c": "urn:schemas-microsoft-com:compatibility.v1",
              "w5": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
              "w16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
        root = ET.parse(os.path.join(RESOURCES, "Quorvex.manifest")).getroot()
        level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", ns)
        self.assertEqual((level.get("level"), level.get("uiAccess")), ("asInvoker", "false"))
        controls = root.find("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
        self.assertEqual((controls.get("name"), controls.get("version"), controls.get("publicKeyToken"),
                          controls.get("processorArchitecture")),
                         ("Microsoft.Windows.Common-Controls", "6.0.0.0", "6595b64144ccf1df", "*"))
        settings = root.find("v3:application/v3:windowsSettings", ns)
        self.assertEqual(settings.find("w5:dpiAware", ns).text, "true/pm")
        self.assertEqual(settings.find("w16:dpiAwareness", ns).text, "PerMonitorV2")
        systems = {e.get("Id").lower() for e in root.findall("c:compatibility/c:application/c:supportedOS", ns)}
        self.assertEqual(systems, {
            "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
            "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
            "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
            "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10
        })


if __name__ == "__main__":
    unittest.main(verbosity=2)
