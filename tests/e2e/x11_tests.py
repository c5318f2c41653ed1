"""x11_tests.py: what only the X11 desktop is tested for: random keys of every kind, other windows
taking the focus under a window manager, and keyboard layouts that move letters.
"""

import os
import random
import shlex
import time

from harness import (COLUMN_TOLERANCE, GAME_LENGTH, LAST_FULL_ROW, check, check_closes, check_end,
                     check_heights, check_picture, expected_y, game_start, log, play_letter,
                     read_front, test)

# Why the Windows build under Wine leaves these out.
WINE_SHORTCUTS = ("among random keys it presses Windows' own shortcuts (Alt+F4 closes a window, "
                  "Alt+Space opens its menu, F10 the menu bar), which Windows handles before a "
                  "program sees them")
WINE_WINDOW_MANAGER = "it starts a window manager of its own, and Wine's desktop runs openbox"
WINE_LAYOUTS = "it changes the X layout while Wine keeps the one it read at start-up"


def storm_keys(rng, spared):
    """One burst of random keys for xdotool: anything a player might hit, except the spared
    letter's key."""
    letters = [chr(c) for c in range(ord("a"), ord("z") + 1) if chr(c) != spared]
    others = (["%d" % d for d in range(10)] + ["F%d" % n for n in range(1, 13)] +
              ["KP_%d" % d for d in range(10)] +
              ["KP_Add", "KP_Subtract", "KP_Multiply", "KP_Divide", "KP_Enter", "KP_Decimal",
               "Left", "Right", "Up", "Down", "Escape", "space", "Return", "BackSpace", "Tab",
               "Home", "End", "Prior", "Next", "Insert", "Delete", "minus", "equal",
               "bracketleft", "semicolon", "apostrophe", "comma", "period", "slash", "grave",
               "backslash", "Menu", "Pause", "Scroll_Lock", "Num_Lock", "Caps_Lock",
               "Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Super_L"])
    command = []
    for _ in range(12):
        pick = rng.random()
        if pick < 0.45:
            command += ["key", "--delay", "5", rng.choice(letters)]
        elif pick < 0.6:
            command += ["key", "--delay", "5", rng.choice(["shift", "ctrl", "alt", "super"]) +
                        "+" + rng.choice(letters)]
        elif pick < 0.9:
            command += ["key", "--delay", "5", rng.choice(others)]
        else:
            held = rng.choice(letters + ["Shift_L", "Control_L", "Alt_L", "space", "KP_5"])
            command += ["keydown", held, "key", "--delay", "5", rng.choice(letters + others),
                        "sleep", "%.2f" % rng.uniform(0.05, 0.3), "keyup", held]
    return command


@test(runs_on=["x11", "arm64"], timeout=60, left_out={"wine": WINE_SHORTCUTS})
def key_storm(driver):
    """Random keys of every kind, except the front letter's, for eight seconds: no letter goes,
    every letter stays where the clock puts it, and the game ends on time."""
    seed = int(time.time() * 1000) % 1000000
    rng = random.Random(seed)
    log("key storm seed %d" % seed)
    with driver.desktop("key_storm") as desktop:
        game = desktop.start_game()
        window = game.wait_window()
        desktop.focus(window)
        start, view = game_start(game)
        first = view.front()
        log("front letter %s is spared" % first)
        tracked = {}
        checked = set()
        bursts = 0
        while time.monotonic() < start + 8.5:
            for _ in range(4):
                desktop.run(["xdotool"] + storm_keys(rng, first.ch.lower()) +
                            ["keyup", "Shift_L", "Control_L", "Alt_L", "Super_L"])
                bursts += 1
            check(game.running(), "the program ended during the key storm")
            view = game.look("storm")
            check_picture(view, "during the key storm")
            check_heights(view, start, "during the key storm")
            # Each letter read before must still be there; one unreadable screenshot (a flash
            # colour close to white) is forgiven.
            for key, (letter, seen_at, misses) in list(tracked.items()):
                if expected_y(letter, seen_at, view.time) + 80 > LAST_FULL_ROW:
                    del tracked[key]
                elif view.find(letter.ch, letter.x, expected_y(letter, seen_at, view.time)):
                    checked.add(key)
                    tracked[key] = (letter, seen_at, 0)
                else:
                    check(misses == 0, "%s vanished during the key storm: %s" % (
                        letter, view.describe()))
                    tracked[key] = (letter, seen_at, 1)
            for letter in view.readable():
                if not any(ch == letter.ch and abs(x - letter.x) <= COLUMN_TOLERANCE
                           for ch, x in tracked):
                    tracked[(letter.ch, letter.x)] = (letter, view.time, 0)
        log("%d bursts of 12 keys; letters followed through them: %s" % (
            bursts, sorted(checked)))
        check(len(checked) >= 3,
              "too few letters could be followed through the storm: %s" % sorted(checked))
        desktop.run(["xdotool", "keyup", "Shift_L", "Shift_R", "Control_L", "Control_R",
                     "Alt_L", "Super_L"])
        check_end(game, start, "key storm")


# How long another window keeps the focus, and the game stays minimised, in
# focus_and_other_windows: a few dozen fall steps, and all its steps fit in one game of 12 s
# with room for a machine twice as slow as a quiet one.
STEP_PAUSE = 0.5
MINIMISED = 1.5


@test(runs_on=["x11", "arm64"], timeout=90, left_out={"wine": WINE_WINDOW_MANAGER})
def focus_and_other_windows(driver):
    """Under a window manager: another window taking the focus, the game minimised and
    restored, and a second game on the display neither stop the game's clock nor spoil its
    picture."""
    with driver.desktop("focus_and_other_windows") as desktop:
        # What the window manager says and what happens to the root window's children are kept
        # with the pictures, for a failure's sake.
        desktop.spawn(["xev", "-root", "-event", "substructure"], output="root-events.log")
        # A plain window for the game to share the screen with, which openbox starts. The
        # window lasts until the test closes its end of a pipe that the window's standard input
        # reads; it prints its id to openbox's output.
        plain_input = desktop.path("plain-window-input")
        os.mkfifo(plain_input)
        # Opened for reading and writing, so that opening does not wait for the reader.
        plain_keeper = os.open(plain_input, os.O_RDWR)
        plain = []

        def plain_shown():
            with open(desktop.path("openbox.log"), encoding="utf-8", errors="replace") as out:
                found = [line.strip() for line in out if line.strip().isdigit()]
            if found and "IsViewable" in desktop.run(["xwininfo", "-id", found[0]]).stdout:
                plain.append(int(found[0]))
            return bool(plain)
        window_command = "exec %s window 150 150 400 300 < %s" % (shlex.quote(driver.tool),
                                                                  shlex.quote(plain_input))
        desktop.start_openbox("sh -c %s" % shlex.quote(window_command), plain_shown,
                              "map its plain window")
        plain_window = plain[0]
        game = desktop.start_game()
        window = game.wait_window()
        desktop.run(["xdotool", "windowactivate", "--sync", str(window)])
        start, view = game_start(game)
        check_picture(view, "at the start")

        def focused():
            return int(desktop.run(["xdotool", "getwindowfocus", "-f"]).stdout.split()[0])

        def back_to_game(when):
            # Every step must come while the game still runs: it ends by itself at 12 s, which
            # on a machine slowed down enough comes before the test's steps are all done.
            check(time.monotonic() < start + GAME_LENGTH - 1.0,
                  "%s: %.1f s into the game, too late to check it: the machine is too slow for "
                  "this test's steps" % (when, time.monotonic() - start))
            desktop.run(["xdotool", "windowactivate", "--sync", str(window)])
            check(focused() == window, "%s: the game's window did not get the focus back" % when)
            time.sleep(0.2)
            view = game.look(when.replace(" ", "-"))
            check_picture(view, when)
            check_heights(view, start, when)

        desktop.run(["xdotool", "windowactivate", "--sync", str(plain_window)])
        check(focused() == plain_window, "the plain window did not take the focus")
        time.sleep(STEP_PAUSE)
        back_to_game("focus back from a plain window")

        desktop.run(["xdotool", "windowminimize", "--sync", str(window)])
        # The window manager may animate before it unmaps the window.
        minimised = time.monotonic()
        while game.look("minimising") is not None:
            check(time.monotonic() < minimised + 3, "the minimised window can still be seen")
            time.sleep(0.05)
        time.sleep(MINIMISED)
        check(game.running(), "the program ended while minimised")
        back_to_game("restored after minimising")

        second = desktop.start_game()
        second_window = second.wait_window()
        desktop.run(["xdotool", "windowactivate", "--sync", str(second_window)])
        time.sleep(STEP_PAUSE)
        check(second.running() and game.running(), "a second game ended the first")
        back_to_game("focus back from a second game")
        os.close(plain_keeper)
        check_end(game, start, "focus and other windows")
        check(second.running(), "the second game ended with the first")


# Layouts that move letters: the key at a letter's US place types another letter there.
LAYOUTS = {"de": ["de"], "fr": ["fr"], "us dvorak": ["-layout", "us", "-variant", "dvorak"]}


def keyboard_map(driver, desktop, layout):
    """Letter typed by each key code under the layout."""
    desktop.run(["setxkbmap", "-display", desktop.display] + layout)
    result = desktop.run([driver.tool, "keymap"])
    return {int(code): sym for code, sym in (line.split() for line in result.stdout.splitlines())
            if sym.isalpha()}


@test(runs_on=["x11", "arm64"], timeout=120, left_out={"wine": WINE_LAYOUTS})
def keyboard_layouts(driver):
    """Under German, French and Dvorak layouts the key that types the front letter clears it,
    and the key at that letter's US place clears it only if it types the same letter."""
    with driver.desktop("keyboard_layouts") as desktop:
        maps = {name: keyboard_map(driver, desktop, layout) for name, layout in
                [("us", ["us"])] + list(LAYOUTS.items())}
        us_code = {sym: code for code, sym in maps["us"].items()}
        check(len(us_code) == 26, "the US layout does not type all 26 letters: %s" % us_code)
        moved = {name: {sym for sym, code in us_code.items() if maps[name].get(code) != sym}
                 for name in LAYOUTS}
        log("letters off their US place: %s" % {name: "".join(sorted(s))
                                                for name, s in moved.items()})
        check("y" in moved["de"] and "a" in moved["fr"] and "e" in moved["us dvorak"],
              "the layouts do not move the letters they should: %s" % moved)
        desktop.run(["setxkbmap", "-display", desktop.display, "us"])
        game = desktop.start_game()
        window = game.wait_window()
        desktop.focus(window)
        refused = {name: 0 for name in LAYOUTS}
        cleared = {name: 0 for name in LAYOUTS}
        plain_turn = 0
        last = None
        for played in range(16):
            if played >= 6 and refused["de"] and refused["fr"]:
                break
            view, front = read_front(game, earlier_view=last)
            # Falling behind the letters would end the game: stop while there is time.
            if played >= 4 and front.y > 300:
                break
            sym = front.ch.lower()
            # A letter moved by German or French is played there; the others alternate between
            # Dvorak, which moves nearly all, and German or French, which do not move them.
            choices = [name for name in ("de", "fr") if sym in moved[name]]
            if choices:
                name = min(choices, key=lambda n: refused[n])
            else:
                name = ["us dvorak", "de", "us dvorak", "fr"][plain_turn % 4]
                plain_turn += 1
                if sym not in moved[name]:
                    name = "fr" if name == "us dvorak" else name
            desktop.run(["setxkbmap", "-display", desktop.display] + LAYOUTS[name])
            layout_code = {s: c for c, s in maps[name].items()}[sym]
            us_place = us_code[sym]
            if maps[name].get(us_place) != sym:
                log("%s: front %s; its US key %d types %s, its key is %d" % (
                    name, front, us_place, maps[name].get(us_place, "no letter"), layout_code))
                last = play_letter(game, view, front, [str(layout_code)],
                                   [str(us_place)])
                refused[name] += 1
            else:
                log("%s: front %s; its key %d is at its US place" % (name, front, us_place))
                last = play_letter(game, view, front, [str(us_place)], [])
            cleared[name] += 1
            check(game.running(), "the program ended while letters were being typed")
        log("cleared per layout %s, of which the US place was refused %s" % (cleared, refused))
        check(all(cleared.values()), "some layout was never played: %s" % cleared)
        check(refused["us dvorak"] + refused["de"] + refused["fr"] >= 2,
              "the US place of a moved letter was tried too rarely: %s" % refused)
        check_closes(game, "after the layouts")
