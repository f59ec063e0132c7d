#!/usr/bin/python3
"""The Debian package as a user gets it.

CPack makes it from this build (no compiling: the build's own program is
packed), then it is checked as the package tools see it (name, fields, the
libraries dpkg-shlibdeps found, where each file goes, lintian) and unpacked
into a temporary root, where its program starts offscreen with a fresh home:
the bar must come up (its single-instance channel answers only once the bar
has been shown), settings must come from the user's data folder and the help
pages from the installed copy, and nothing may be written beside the
installed program.

Exit 77 (skipped) where Debian's package tools are missing.
"""
import argparse
import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
EXPECTED_FILES = [
    "usr/bin/vantrel",
    "usr/share/applications/vantrel.desktop",
    "usr/share/metainfo/example.corvane.vantrel.metainfo.xml",
    "usr/share/icons/hicolor/scalable/apps/vantrel.svg",
    *(f"usr/share/icons/hicolor/{n}x{n}/apps/vantrel.png" for n in SIZES),
    "usr/share/vantrel/click.wav",
    "usr/share/vantrel/Help/tarnMainHelp.html",
    "usr/share/vantrel/Help/tarnSiteHelp.html",
    "usr/share/man/man1/vantrel.1.gz",
    "usr/share/doc/vantrel/copyright",
    "usr/share/doc/vantrel/changelog.gz",
]
AFTER_FIRST_RUN = (
    "[Main]\nNumSites=1\nSite1=Example\n[Example]\nDesktop=1\nHost=127.0.0.1\n"
    "[History]\nSettingsDone=1\nStopWelcome=1\n"
)

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED:", message, flush=True)


def run(command, **kwargs):
    print("+", " ".join(command), flush=True)
    return subprocess.run(command, check=True, text=True, capture_output=True, **kwargs).stdout


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def make_package(build, work, version):
    # CPack writes the package and its staging folder under -B: this test's
    # own folder, so that it never meets `scripts/package`.
    run(["cpack", "-G", "DEB", "-B", work, "--config", os.path.join(build, "CPackConfig.cmake")])
    debs = glob.glob(os.path.join(work, "*.deb"))
    check(len(debs) == 1, f"one package made, found {debs}")
    deb = debs[0]
    check(os.path.basename(deb) == f"vantrel_{version}_amd64.deb", f"package named {os.path.basename(deb)}")
    return deb


def check_fields(deb, version):
    fields = {}
    for line in run(["dpkg-deb", "-f", deb, "Package", "Version", "Architecture", "Depends", "Section"]).splitlines():
        key, _, value = line.partition(": ")
        fields[key] = value
    print("Depends:", fields.get("Depends"), flush=True)
    check(fields.get("Package") == "vantrel", f"Package {fields.get('Package')}")
    check(fields.get("Version") == version, f"Version {fields.get('Version')}")
    check(fields.get("Architecture") == "amd64", f"Architecture {fields.get('Architecture')}")
    depends = fields.get("Depends", "")
    # Found by dpkg-shlibdeps from the program's libraries, with versions.
    for library in ("libc6 (>=", "libqt6widgets6 (>=", "libqt6network6 (>=", "libsodium23 (>=", "libssl3 (>=",
                    "libfuse3-3 (>="):
        check(library in depends, f"Depends names {library}")
    for package in ("fuse3", "qt6-qpa-plugins", "libqt6svg6"):
        check(re.search(rf"(^|, ){package}($|,| )", depends), f"Depends names {package}")


def check_contents(deb):
    listing = run(["dpkg-deb", "-c", deb]).splitlines()
    paths = {}
    for line in listing:
        parts = line.split(None, 5)
        path = parts[5].split(" -> ")[0].lstrip("./") if len(parts) == 6 else ""
        paths[path.rstrip("/")] = parts
    for path in EXPECTED_FILES:
        check(path in paths, f"package holds /{path}")
    for path, parts in paths.items():
        if not path:
            continue
        check(path == "usr" or path.startswith("usr/"), f"/{path} is under /usr")
        check(parts[1] == "root/root", f"/{path} belongs to root, not {parts[1]}")
        mode = parts[0]
        if mode.startswith("d") or path == "usr/bin/vantrel":
            check(mode[1:] == "rwxr-xr-x", f"/{path} has mode {mode}")
        else:
            check(mode[1:] == "rw-r--r--", f"/{path} has mode {mode}")


def check_lintian(deb):
    # Lintian's exit code follows its own defaults; errors are what count.
    result = subprocess.run(["lintian", "--tag-display-limit", "0", deb], text=True, capture_output=True)
    lines = result.stdout.splitlines() + result.stderr.splitlines()
    for line in lines:
        print("lintian:", line, flush=True)
    errors = [line for line in lines if line.startswith("E: ")]
    check(not errors, f"lintian reports no error ({len(errors)} found)")


def start_installed_program(deb, work):
    root = os.path.join(work, "root")
    run(["dpkg-deb", "-x", deb, root])
    program = os.path.join(root, "usr/bin/vantrel")
    home = os.path.join(work, "home")
    data = os.path.join(home, ".local/share/vantrel")
    os.makedirs(data)
    with open(os.path.join(data, "Vantrel.ini"), "w") as f:
        f.write(AFTER_FIRST_RUN)
    runtime = os.path.join(work, "run")
    os.makedirs(runtime, mode=0o700)
    before = sorted(os.listdir(os.path.join(root, "usr/bin")))

    # A user's environment: a home of its own and nothing of the test's.
    env = {
        "PATH": "/usr/bin:/bin",
        "HOME": home,
        "XDG_RUNTIME_DIR": runtime,
        "QT_QPA_PLATFORM": "offscreen",
        "LANG": "C.UTF-8",
    }
    log_path = os.path.join(work, "program.log")
    with open(log_path, "w") as log:
        process = subprocess.Popen([program], env=env, cwd=home, stdout=log, stderr=subprocess.STDOUT)
    try:
        channel = os.path.join(runtime, "vantrelOpenUpPlease")
        up = wait_for(lambda: os.path.exists(channel) or process.poll() is not None, 120)
        check(up and process.poll() is None, "the installed program started and listens")
        if up and process.poll() is None:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(60)
                s.connect(channel)
                s.sendall(b"vantrelOpenUpPlease\n")
                answer = b""
                while not answer.endswith(b"\n"):
                    chunk = s.recv(64)
                    if not chunk:
                        break
                    answer += chunk
            # The bar was shown (the channel opens after its first show) and
            # is there to be raised.
            check(answer.strip() == b"raised", f"the bar answers 'raised', not {answer!r}")
        check(os.path.isdir(os.path.join(data, "Temp")), "the user's data folder holds the program's Temp folder")
        check(not os.path.exists(os.path.join(data, "Help", "tarnMainHelp.html")),
              "the installed help pages are read, not copied into the user's folder")
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    check(sorted(os.listdir(os.path.join(root, "usr/bin"))) == before, "nothing written beside the installed program")
    check(not os.path.exists(os.path.join(root, "usr/share/vantrel/Vantrel.ini")), "no settings in the installed data")
    with open(log_path, errors="replace") as f:
        output = f.read()
    if output.strip():
        print("program output:\n" + output, flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True, help="the build folder (CPackConfig.cmake)")
    ap.add_argument("--work", required=True, help="a folder of this test's own, emptied first")
    ap.add_argument("--version", required=True)
    args = ap.parse_args()
    missing = [t for t in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "lintian") if not shutil.which(t)]
    if missing:
        print("SKIP: missing", " ".join(missing))
        return 77
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    try:
        deb = make_package(args.build, args.work, args.version)
        check_fields(deb, args.version)
        check_contents(deb)
        check_lintian(deb)
        start_installed_program(deb, args.work)
    except subprocess.CalledProcessError as e:
        failures.append(f"{' '.join(e.cmd)} failed ({e.returncode}):\n{e.stdout}\n{e.stderr}")
    if failures:
        print("\n".join(["package test FAILED:"] + failures))
        return 1
    shutil.rmtree(args.work, ignore_errors=True)
    print("package test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
