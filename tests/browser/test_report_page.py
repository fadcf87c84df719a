"""The report's page (index.html of ``vstab stabilize --report DIR``) in a
real browser: Debian's chromium, headless, driven by chromedriver through
Selenium, loads the page from disk; its video plays (its time advances) and
its pictures load. Skipped, saying why, when chromium, chromedriver or
Selenium is missing."""
import os
import shutil
import subprocess
import time

import pytest

CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
except ImportError:  # pragma: no cover - depends on the machine
    webdriver = None

pytestmark = pytest.mark.skipif(
    CHROMIUM is None or CHROMEDRIVER is None or webdriver is None,
    reason="the page test needs Debian's chromium, chromium-driver and python3-selenium (scripts/install-deps.sh)",
)

# How long the video gets to show that it plays, at most (the browser
# starts slowly on a loaded machine); the test goes on as soon as it does.
PLAY_WAIT_SECONDS = 30


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    folder = tmp_path_factory.mktemp("report")
    clip = folder / "shaky clip.mp4"
    subprocess.run([os.environ["VS_CLIPGEN"], "--out", str(clip), "--size", "320x240", "--frames", "45", "--shake",
                    "6"], check=True, capture_output=True)
    subprocess.run([os.environ["VSTAB"], "stabilize", str(clip), str(folder / "steady.mp4"), "--quiet", "--report",
                    str(folder / "report")], check=True, capture_output=True)
    return folder / "report"


@pytest.fixture(scope="module")
def browser(tmp_path_factory):
    options = Options()
    options.binary_location = CHROMIUM
    profile = tmp_path_factory.mktemp("profile")
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--autoplay-policy=no-user-gesture-required", f"--user-data-dir={profile}"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    yield driver
    driver.quit()


def test_the_page_plays_its_video_and_shows_its_pictures(report, browser):
    browser.get((report / "index.html").as_uri())
    video = "document.getElementById('compare')"
    deadline = time.monotonic() + PLAY_WAIT_SECONDS
    first = None
    while time.monotonic() < deadline:
        state = browser.execute_script(
            f"const v = {video}; return [v.currentTime, v.readyState, v.error ? v.error.message || v.error.code : null]")
        assert state[2] is None, f"the video does not play: {state[2]}"
        if first is None and state[1] >= 2:
            first = state[0]
        elif first is not None and state[0] > first:
            break
        time.sleep(0.2)
    else:
        pytest.fail(f"the video's time did not advance in {PLAY_WAIT_SECONDS} s (from {first})")
    assert browser.execute_script(f"return {video}.loop") is True
    # Both halves of the video, each the input's size.
    assert browser.execute_script(f"return [{video}.videoWidth, {video}.videoHeight]") == [640, 240]

    for picture in ("plot", "frames"):
        loaded = browser.execute_script(
            f"const i = document.getElementById('{picture}'); return i.complete && i.naturalWidth > 0")
        assert loaded, f"{picture} did not load"
    numbers = browser.find_element("id", "numbers").text
    for name in ("mode optical", "strength", "crop", "shake before", "shake after"):
        assert name in numbers, numbers
