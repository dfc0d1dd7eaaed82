"""Checks `threecard shots --layout` lines (read from DIR/out; DIR, width and height on stdin)."""
import json
import sys

d, W, H = sys.stdin.read().split()
W, H = int(W), int(H)
scale = min(W / 1280, H / 720)
lines = [json.loads(l) for l in open(d + "/out")]
items = [l for l in lines if "kind" in l]
pictures = [l for l in lines if "file" in l]
assert pictures and items, "no pictures or no layout lines"
assert all((p["width"], p["height"]) == (W, H) for p in pictures), pictures[0]
KINDS = {"text", "button", "input", "image", "card", "seat", "panel"}
# Names only a developer reads: object names, placeholder fields, made-up room names.
INTERNAL = ["stake buttons", "call controls", "title", "room name", "myroom", "panel",
            "quit confirm", "exit confirm"]
faults = []
by_state = {}
for i in items:
    by_state.setdefault(i["state"], []).append(i)
    assert i["kind"] in KINDS, i
    assert len(i["rect"]) == 4 and isinstance(i["text"], str), i
for state, its in by_state.items():
    for i in its:
        x, y, w, h = i["rect"]
        if i["kind"] == "button" and (x < 0 or y < 0 or x + w > W + 1 or y + h > H + 1):
            faults.append((state, "button off the canvas", i["text"], i["rect"]))
        for word in INTERNAL:
            if word in i["text"].lower():
                faults.append((state, "developer's name on screen", i["text"]))
    # A token's amount flies over whatever lies on its way for a moment.
    texts = [i for i in its if i["kind"] == "text" and i["text"] and not i.get("behind") and
             not i.get("moving")]
    for a in range(len(texts)):
        for b in range(a + 1, len(texts)):
            p, q = texts[a]["rect"], texts[b]["rect"]
            if p[0] < q[0] + q[2] - 1 and q[0] < p[0] + p[2] - 1 and \
               p[1] < q[1] + q[3] - 1 and q[1] < p[1] + p[3] - 1:
                faults.append((state, "texts overlap", texts[a]["text"], texts[b]["text"]))
# Seats: the own at the bottom middle, each place always in the same spot of the picture.
places = {}
for i in items:
    if i["kind"] != "seat":
        continue
    x, y, w, h = i["rect"]
    slot = i["slot"]
    middle = (round(x + w / 2), round(y + h))  # blocks stand on a fixed line
    if slot == 0 and (abs(middle[0] - W / 2) > 2 or y < H * 0.55):
        faults.append((i["state"], "own seat not at the bottom middle", i["rect"]))
    if places.setdefault(slot, middle) != middle and abs(places[slot][0] - middle[0]) > 2:
        faults.append((i["state"], "seat place moved", slot, places[slot], middle))
seats = {i["state"]: [s for s in by_state[i["state"]] if s["kind"] == "seat"] for i in items}
table = [s for s, v in seats.items() if v]
if W == 1280:
    assert len(table) >= 4, ("table states with seats", table)
    for state in table:
        slots = [s["slot"] for s in seats[state]]
        if len(set(slots)) != len(slots) or 0 not in slots:
            faults.append((state, "seats share a place or no own seat", slots))
# The own buttons at the table (its bar along the bottom edge) say what they cost: a caption
# fills its button's box.
buttons = {(i["state"], tuple(i["rect"])) for i in items if i["kind"] == "button" and
           i["state"] in table and i["rect"][1] + i["rect"][3] >= H - 24 * scale}
captions = [i for i in items if i["kind"] == "text" and (i["state"], tuple(i["rect"])) in buttons]
for i in captions:
    if i["text"].startswith(("Chaal", "Blind", "Show", "Side show")) and \
            not i["text"].split()[-1].isdigit():
        faults.append((i["state"], "a stake button without its cost", i["text"]))
if W == 1280 and not any(i["state"] == "turn-timer-half" and
                         i["text"].startswith(("Chaal ", "Blind ")) for i in captions):
    faults.append(("turn-timer-half", "no call button with its cost"))
# No control at the table reads as a bare number: each says what it does.
for i in items:
    if i["state"] in table and i["kind"] == "text" and i["text"].strip().isdigit() and \
            (i["state"], tuple(i["rect"])) in {(b["state"], tuple(b["rect"])) for b in items
                                               if b["kind"] == "button"}:
        faults.append((i["state"], "a button that is only a number", i["text"]))
# The others' cards lie face down until a show turns them up.
def inside(i, seat):
    x, y, w, h = seat["rect"]
    return x <= i["rect"][0] < x + w and y <= i["rect"][1] < y + h
for state in table:
    others = [s for s in seats[state] if s["slot"] != 0]
    cards = [i for i in by_state[state] if i["kind"] == "card" and any(inside(i, s) for s in others)]
    up = [i for i in cards if i.get("picture") != "card/back"]
    if state in ("deal", "turn-timer-half", "private-deal") and up:
        faults.append((state, "another seat's cards face up", [i.get("picture") for i in up]))
    if state in ("show-result", "private-show-result") and len(up) < 3:
        faults.append((state, "the show turned no other seat's three cards up"))
    own = [s for s in seats[state] if s["slot"] == 0]
    if state in ("show-result", "private-show-result", "payout") and any(
            i["kind"] == "card" and i.get("picture") == "card/back" and inside(i, own[0])
            for i in by_state[state] if own):
        faults.append((state, "the show left the own cards face down"))
# Each seat shows its owner's avatar: the phones at the tour's table picked different ones.
for state in table:
    avatars = [i.get("picture", "") for i in by_state[state] if i["kind"] == "image" and
               i.get("picture", "").startswith("Avatar") and any(inside(i, s) for s in seats[state])]
    if len(avatars) != len(seats[state]) or len(set(avatars)) != len(avatars):
        faults.append((state, "seats without their own avatar", avatars))
# Exit mid-deal asks first, naming the stake left in the pot, with Leave and Stay.
if W == 1280:
    confirm = by_state.get("exit-confirm", [])
    said = [i["text"] for i in confirm if i["kind"] == "text" and not i.get("behind")]
    if not any(t.startswith("Leave the table? Your stake of ") and t.endswith(" stays in the pot.")
               and t.split()[6].isdigit() for t in said) or not {"Leave", "Stay"} <= set(said):
        faults.append(("exit-confirm", "no exit question with its stake, Leave and Stay", said))
# A private table says so, with its deal checked.
if "private-deal" in by_state and not any(i["kind"] == "text" and "Deal verified" in i["text"]
                                          for i in by_state["private-deal"]):
    faults.append(("private-deal", "no verified-deal mark"))
if any(i["kind"] == "text" and i["text"].startswith("Private table") and
       i["state"] not in ("private-deal", "private-deal-failed", "private-show-result")
       for i in items):
    faults.append(("an ordinary table", "marked private"))
# Each kind of result names its winner, the amount won and, where hands were compared, the hand
# in words; the two hands of a show lie face up in its panel, a private table's as its dealer
# revealed them.
import re
HAND = r"(Three, Six, Nine|Trail of \w+|(Pure sequence|Sequence|Color), \w+ high|Pair of \w+|\w+ high)"
def said(state):
    return [i["text"] for i in by_state.get(state, []) if i["kind"] == "text" and
            not i.get("behind")]
RESULTS = {
    "show-result": r"Wins \d+ chips with " + HAND + "$",
    "private-show-result": r"Wins \d+ chips with " + HAND + "$",
    "side-show-result": r"(Winner: " + HAND + "|.+ wins the side show)$",
    "last-standing-result": r"(You win|.+ wins) \d+ chips as the last player standing$",
    "show-asked": r"(You|.+) asks? (you|.+) for a show: comparing hands$",
    "resume-failed": r"The table went on without you\.$",
    "private-deal-failed": r"Private table · This deal did not pass its check$",
}
if W == 1280:
    for state, pattern in RESULTS.items():
        if not any(re.match(pattern, t) for t in said(state)):
            faults.append((state, "no line reading " + pattern, said(state)))
    # A compared hand's result line stands under its player's name.
    for state in ("show-result", "private-show-result", "side-show-result"):
        names = {i["text"] for i in by_state.get(state, []) if i["kind"] == "text" and
                 any(inside(i, s) for s in seats.get(state, []))}
        lines = [i for i in by_state.get(state, []) if i["kind"] == "text" and
                 re.match(r"(Wins \d+ chips with |Winner: )", i["text"])]
        if lines and not any(t["rect"][0] == w["rect"][0] and t["rect"][1] < w["rect"][1] and
                             t["text"] in names for w in lines for t in by_state[state]):
            faults.append((state, "the winner's result line is not under a player's name"))
    for state in ("show-result", "private-show-result"):
        wins = [i for i in by_state.get(state, []) if i["text"].startswith("Wins ")]
        boxes = [p for p in by_state.get(state, []) if p["kind"] == "panel" and
                 any(inside(w, p) for w in wins)]
        panel = [i for i in by_state.get(state, []) if i["kind"] == "card" and
                 any(inside(i, p) for p in boxes)]
        if len([c for c in panel if c.get("picture", "card/back") != "card/back"]) != 6:
            faults.append((state, "the show's panel without both hands face up", panel))
    for state in ("resume-failed", "left-table"):
        if state in by_state and "Choose your table" not in said(state):
            faults.append((state, "the main menu does not follow the table"))
    if any(t.startswith("Private table") for t in said("private-show-result")) is False:
        faults.append(("private-show-result", "not a private table"))
# The back key on the menu asks before quitting.
if "quit-confirm" in by_state and not {"Quit", "Stay"} <= {
        i["text"] for i in by_state["quit-confirm"] if i["kind"] == "text" and not i.get("behind")}:
    faults.append(("quit-confirm", "no question with Quit and Stay"))
# With no chips the menu leads to the deposit form.
if "menu-empty" in by_state and not any(i["text"] == "Deposit chips" and i["kind"] == "text"
                                        for i in by_state["menu-empty"]):
    faults.append(("menu-empty", "no way to the deposit form"))
# The own turn's timer shows the seconds left, as its state says.
if W == 1280:
    for state, left in (("timer-8s", "8 s"), ("timer-5s", "5 s"), ("timer-2s", "2 s")):
        if not any(i["text"] == left for i in by_state.get(state, [])):
            faults.append((state, "no timer reading " + left))
for f in faults:
    print(f)
sys.exit(1 if faults else 0)
