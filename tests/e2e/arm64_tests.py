"""arm64_tests.py: what only the arm64 build is tested for: its Debian package, checked from the
.deb and played as it lays the program out (arm64_package_test, which says what it checks).
"""

import os

from harness import run_script, test

PACKAGE_TEST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "arm64_package_test")


@test(runs_on=["arm64"], timeout=90)
def package(driver):
    """The arm64 build's .deb: its fields, layout and lintian, where the program looks for its
    font, and the packaged program, under qemu-aarch64, showing letters and closing with status
    0."""
    run_script([PACKAGE_TEST, os.path.dirname(driver.program), driver.tool],
               "arm64_package_test")
