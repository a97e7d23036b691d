#!/usr/bin/env python3
"""Generates realistic, full-size Gembroke configurations (64 channels,
16 e-maps, every key, CRLF line ends as written on Windows):

  v20/HKEY_CURRENT_USER.reg   format 2.0, as a REGEDIT4 registry mirror
  v21/Gembroke.ini            format 2.1
  v22-target/Gembroke.ini     format 2.2 (an existing current installation)

The output is the same for the same seed. The benchmark reuses it with
--extra to add unknown sections and keys that a conversion must keep.

Usage: generate_examples.py [--seed N] [--extra N] [--out DIR] [--only FOLDER]...
"""

import argparse
import base64
import os
import random

# (key, kind, Size for texts); kinds: u8, u16, i32, text.
SETTING_KEYS = [
    ('nXWidthWnd', 'i32', 0),
    ('nYHeightWnd', 'i32', 0),
    ('bMaximizedWnd', 'i32', 0),
    ('nChConfigNum', 'u8', 0),
    ('nLanguageVersion', 'u8', 0),
    ('bFccyuy2', 'u8', 0),
    ('nStartNeedLogin', 'u8', 0),
    ('nWebServerPort', 'u16', 0),
    ('nRtspServerPort', 'u16', 0),
    ('nStartMonitor', 'u8', 0),
    ('nStartShowMode', 'u8', 0),
    ('nStartMultiShow', 'u8', 0),
    ('bWebServerLogin', 'u8', 0),
    ('bRtspServerLogin', 'u8', 0),
    ('nAutoNextPage', 'u8', 0),
    ('dyndnsType', 'u8', 0),
    ('dyndnsDomain', 'text', 31),
    ('dyndnsUser', 'text', 31),
    ('dyndnsPass', 'text', 31),
    ('LogUser', 'text', 8192),
    ('LogPass', 'text', 8192),
    ('LogViewCh', 'text', 8192),
    ('LogRights', 'text', 8192),
    ('bAutoDelRec', 'u8', 0),
    ('nKeepRecDays', 'u16', 0),
    ('RecPath%02d" for 1 to 12', 'text', 188),
    ('nFirstRunn', 'i32', 0),
    ('bMuteAudOut', 'i32', 0),
    ('nCurRecDrive', 'u8', 0),
]

CHANNEL_KEYS = [
    ('status', 'u8', 0),
    ('mode', 'u8', 0),
    ('chname', 'text', 32),
    ('videoin', 'u8', 0),
    ('videoname', 'text', 118),
    ('width', 'u16', 0),
    ('height', 'u16', 0),
    ('framenum', 'u8', 0),
    ('videosubin', 'u8', 0),
    ('audioin', 'u8', 0),
    ('audioname', 'text', 118),
    ('netipaddr', 'text', 63),
    ('netport', 'i32', 0),
    ('netchno', 'u8', 0),
    ('username', 'text', 68),
    ('passwd', 'text', 68),
    ('ipcamera', 'u8', 0),
    ('ipcammodel', 'u16', 0),
    ('accessVname', 'text', 128),
    ('accessAname', 'text', 128),
    ('accessmode', 'u8', 0),
    ('rtspport', 'i32', 0),
    ('pan_reverse', 'u8', 0),
    ('tilt_reverse', 'u8', 0),
    ('vidsize', 'u8', 0),
    ('vidfrnum', 'u8', 0),
    ('enc_method', 'u8', 0),
    ('aud_method', 'u8', 0),
    ('bitrate', 'u16', 0),
    ('audbitrate', 'u16', 0),
    ('recfile', 'u8', 0),
    ('haveaudio', 'u8', 0),
    ('osddate', 'u8', 0),
    ('osdtime', 'u8', 0),
    ('hardosd', 'u8', 0),
    ('softosd', 'u8', 0),
    ('nSnapQulity', 'u8', 0),
    ('videocolor', 'i32', 0),
    ('switchrecgap', 'u8', 0),
    ('nAutoPTZCycles', 'i32', 0),
    ('nAutoPTZGap', 'u16', 0),
    ('nAutoPTZStart', 'u8', 0),
    ('nAutoPTZList', 'text', 100),
    ('sch_onoff', 'text', 510),
    ('schweekday', 'text', 510),
    ('motsmart', 'u8', 0),
    ('mot_onoff', 'text', 510),
    ('motweekday', 'text', 510),
    ('motregion', 'text', 510),
    ('audalarm', 'u8', 0),
    ('rectime', 'u16', 0),
    ('prerectime', 'u16', 0),
    ('showgui', 'u8', 0),
    ('sRunProgPath', 'text', 240),
    ('snp_onoff', 'text', 510),
    ('snpweekday', 'text', 510),
    ('snpGap', 'u16', 0),
    ('snpSave', 'u8', 0),
    ('email_enable', 'u8', 0),
    ('smtp_port', 'u16', 0),
    ('smtp_ssl', 'u8', 0),
    ('smtp_login', 'u8', 0),
    ('email_picnum', 'u8', 0),
    ('email_sel', 'u8', 0),
    ('smtp_server', 'text', 64),
    ('smtp_user', 'text', 64),
    ('smtp_passwd', 'text', 64),
    ('email_from', 'text', 64),
    ('email_to', 'text', 64),
    ('email_cc', 'text', 64),
    ('email_bcc', 'text', 64),
    ('email_subject', 'text', 128),
    ('email_body', 'text', 512),
    ('ftp_enable', 'u8', 0),
    ('ftp_port', 'u16', 0),
    ('ftp_sftp', 'u8', 0),
    ('ftp_login', 'u8', 0),
    ('ftp_gap', 'u8', 0),
    ('ftp_proxy', 'u8', 0),
    ('ftp_proxymode', 'u8', 0),
    ('ftp_server', 'text', 64),
    ('ftp_user', 'text', 64),
    ('ftp_passwd', 'text', 64),
    ('ftp_dir', 'text', 128),
    ('ftp_proxysrv', 'text', 64),
    ('ftp_name', 'text', 32),
    ('ftp_enable2', 'u8', 0),
    ('ftp_port2', 'u16', 0),
    ('ftp_sftp2', 'u8', 0),
    ('ftp_login2', 'u8', 0),
    ('ftp_proxy2', 'u8', 0),
    ('ftp_proxymode2', 'u8', 0),
    ('ftp_server2', 'text', 64),
    ('ftp_user2', 'text', 64),
    ('ftp_passwd2', 'text', 64),
    ('ftp_dir2', 'text', 128),
    ('ftp_proxysrv2', 'text', 64),
    ('ftp_name2', 'text', 32),
]

EMAP_KEYS = [
    ('picname', 'text', 32),
    ('picdir', 'text', 256),
    ('chno', 'text', 1020),
    ('devposx', 'text', 1020),
    ('devposy', 'text', 1020),
]

DELIMITER = "~`^@%;_&"
CAMERA_MODELS = ["AXIS M3045", "Hikvision DS-2CD2143", "Dahua IPC-HDW2431", "Vivotek FD9389",
                 "Bosch Flexidome 5100i", "Hanwha XNV-6080"]
PLACES = ["Entrance", "Lobby", "Parking North", "Parking South", "Warehouse", "Loading Dock",
          "Reception", "Server Room", "Corridor A", "Corridor B", "Stairwell", "Back Door",
          "Garden", "Roof", "Cash Desk", "Office"]
WORDS = ["alpha", "bravo", "delta", "kilo", "lima", "oscar", "sierra", "tango", "zulu"]


def b64(text):
    return base64.b64encode(text.encode("latin-1")).decode("ascii")


def packed_users(rng):
    """The four packed account lists of the application, Base64 encoded."""
    names = ["admin", "operator", "guard", "night"] + [""] * 20
    passwords = [rng.choice(WORDS) + str(rng.randint(10, 99)) if n else "" for n in names]
    view = []
    for n in names:
        view += [1 if n and (i < 32 or n == "admin") else 0 for i in range(64)]
    rights = [65535, 4095, 255, 15] + [0] * 20
    return {
        "LogUser": b64("".join(n + DELIMITER for n in names)),
        "LogPass": b64("".join(p + DELIMITER for p in passwords)),
        "LogViewCh": b64("".join("%d " % v for v in view)),
        "LogRights": b64("".join("%d " % r for r in rights)),
    }


def schedule_switches(rng):
    return "".join("%d " % rng.randint(0, 1) for _ in range(8))


def schedule_week(rng):
    numbers = []
    for _ in range(8):
        start = rng.randint(0, 8)
        numbers += [start, 0, rng.randint(17, 23), 59, 0, 0, 0, 0]
    return " ".join(str(n) for n in numbers)


def motion_region(rng, version):
    if version == 20:
        top, left = rng.randint(0, 4), rng.randint(0, 4)
        bottom, right = rng.randint(top, 7), rng.randint(left, 7)
        cells = [1 if top <= k // 8 <= bottom and left <= k % 8 <= right else 0 for k in range(64)]
        return " ".join(str(c) for c in cells)
    groups = []
    for area in range(4):
        on = 1 if area == 0 or rng.random() < 0.3 else 0
        left, top = rng.randint(0, 300), rng.randint(0, 180)
        group = [on, 12, 97]
        if version == 22:
            group.append(70 if on else 0)
        group += [left, top, left + rng.randint(50, 300), top + rng.randint(40, 180)]
        groups += group if on else [0] * len(group)
    return " ".join(str(n) for n in groups)


def login(rng, version, prefix):
    text = prefix + rng.choice(WORDS) + str(rng.randint(1, 999))
    return text if version == 20 else b64(text)


def setting_values(rng, version):
    users = packed_users(rng)
    values = {
        "nXWidthWnd": 1920, "nYHeightWnd": 1080, "bMaximizedWnd": 1, "nChConfigNum": 64,
        "nLanguageVersion": 1, "bFccyuy2": 1, "nStartNeedLogin": 1, "nWebServerPort": 8080,
        "nRtspServerPort": 8554, "nStartMonitor": 1, "nStartShowMode": 0, "nStartMultiShow": 4,
        "bWebServerLogin": 1, "bRtspServerLogin": 1, "nAutoNextPage": 0, "dyndnsType": 2,
        "dyndnsDomain": "shop-cams.dyndns.example", "dyndnsUser": "shopowner",
        "dyndnsPass": "Dyn" + str(rng.randint(1000, 9999)), "bAutoDelRec": 1, "nKeepRecDays": 30,
        "nFirstRunn": 0, "bMuteAudOut": 0, "nCurRecDrive": 3,
    }
    values.update(users)
    for i in range(1, 13):
        values["RecPath%02d" % i] = "D:\\Recordings\\Disk%02d" % i if i <= 3 else ""
    return values


def channel_values(rng, version, number):
    place = PLACES[(number - 1) % len(PLACES)]
    ip = "192.168.%d.%d" % (10 + number // 50, 20 + number)
    v = {
        "status": 1, "mode": rng.randint(0, 3), "chname": "%s %02d" % (place, number),
        "videoin": number - 1, "videoname": "IP Camera %s" % rng.choice(CAMERA_MODELS),
        "width": 1920, "height": 1080, "framenum": 25, "videosubin": 0, "audioin": 0,
        "audioname": "Camera microphone", "netipaddr": ip, "netport": 80, "netchno": 1,
        "username": login(rng, version, "cam"), "passwd": login(rng, version, "pw"),
        "ipcamera": 1, "ipcammodel": rng.randint(1, 40),
        "accessVname": "rtsp://%s:554/Streaming/Channels/101" % ip,
        "accessAname": "rtsp://%s:554/Streaming/Channels/101/audio" % ip,
        "accessmode": 1, "rtspport": 554, "pan_reverse": 0, "tilt_reverse": 0,
        "vidsize": 1, "vidfrnum": 25, "enc_method": 1, "aud_method": 4,
        "bitrate": rng.choice([512, 768, 1024, 2048, 4096]), "audbitrate": 32, "recfile": 0,
        "haveaudio": rng.randint(0, 1), "osddate": 1, "osdtime": 1, "hardosd": 0, "softosd": 1,
        "nSnapQulity": 8, "videocolor": rng.randint(-1, 0x7FFFFF), "switchrecgap": 15,
        "nAutoPTZCycles": rng.randint(0, 5), "nAutoPTZGap": 10, "nAutoPTZStart": 0,
        "nAutoPTZList": " ".join(str(rng.randint(1, 16)) for _ in range(6)),
        "sch_onoff": schedule_switches(rng), "schweekday": schedule_week(rng),
        "motsmart": rng.choice([20, 30, 50, 80]), "mot_onoff": schedule_switches(rng),
        "motweekday": schedule_week(rng), "motregion": motion_region(rng, version),
        "audalarm": 0, "rectime": rng.choice([10, 15, 30, 60]), "prerectime": 5, "showgui": 1,
        "sRunProgPath": "C:\\Program Files\\Alarm\\notify.exe" if number % 8 == 0 else "",
        "snp_onoff": schedule_switches(rng), "snpweekday": schedule_week(rng), "snpGap": 10,
        "snpSave": 1, "email_enable": 1 if number % 4 == 0 else 0, "smtp_port": 587,
        "smtp_ssl": 1, "smtp_login": 1, "email_picnum": 2, "email_sel": 0,
        "smtp_server": "smtp.mail.example", "smtp_user": login(rng, version, "alerts"),
        "smtp_passwd": login(rng, version, "smtp"), "email_from": "cams@shop.example",
        "email_to": "security@shop.example", "email_cc": "", "email_bcc": "",
        "email_subject": "Alarm on %s %02d" % (place, number),
        "email_body": "Motion was detected on camera %02d (%s). Pictures attached." % (number, place),
        "ftp_enable": 1 if number % 3 == 0 else 0, "ftp_port": 21, "ftp_sftp": 0, "ftp_login": 1,
        "ftp_gap": 5, "ftp_proxy": 0, "ftp_proxymode": 0, "ftp_server": "ftp.backup.example",
        "ftp_user": login(rng, version, "ftp"), "ftp_passwd": login(rng, version, "ftppw"),
        "ftp_dir": "/cams/ch%02d" % number, "ftp_proxysrv": "", "ftp_name": "Backup",
        "ftp_enable2": 0, "ftp_port2": 2121, "ftp_sftp2": 1, "ftp_login2": 1, "ftp_proxy2": 0,
        "ftp_proxymode2": 0, "ftp_server2": "sftp.offsite.example",
        "ftp_user2": login(rng, version, "off"), "ftp_passwd2": login(rng, version, "offpw"),
        "ftp_dir2": "/offsite/ch%02d" % number, "ftp_proxysrv2": "", "ftp_name2": "Offsite",
    }
    return v


def emap_values(rng, number):
    channels = sorted(rng.sample(range(1, 65), 8))
    return {
        "picname": "floor%02d.bmp" % number,
        "picdir": "C:\\Gembroke\\Emap\\Building%d" % ((number - 1) // 4 + 1),
        "chno": " ".join(str(c) for c in channels),
        "devposx": " ".join(str(rng.randint(0, 1000)) for _ in channels),
        "devposy": " ".join(str(rng.randint(0, 700)) for _ in channels),
    }


def sections(version, seed, extra):
    """(section name, [(key, text)]) in file order."""
    rng = random.Random(seed * 100 + version)
    result = []
    setting = setting_values(rng, version)
    keys = [k for k, _, _ in SETTING_KEYS if not k.startswith("RecPath")]
    ordered = []
    for key in keys:
        if key == "nFirstRunn":
            ordered += [("RecPath%02d" % i, setting["RecPath%02d" % i]) for i in range(1, 13)]
        ordered.append((key, setting[key]))
    if version == 22:
        ordered = [("minorVersion", 2), ("majorVersion", 2)] + ordered
    result.append(("setting", ordered))
    for number in range(1, 65):
        values = channel_values(rng, version, number)
        result.append(("Channel%02d" % number, [(k, values[k]) for k, _, _ in CHANNEL_KEYS]))
    for number in range(1, 17):
        values = emap_values(rng, number)
        result.append(("Emap%02d" % number, [(k, values[k]) for k, _, _ in EMAP_KEYS]))
    for number in range(extra):
        result.append(("Plugin%04d" % number,
                       [("option%02d" % i, "value %d of plugin %d" % (i, number)) for i in range(20)]))
    return result


def write_ini(path, content):
    lines = []
    for section, keys in content:
        lines.append("[%s]" % section)
        lines += ["%s=%s" % (k, v) for k, v in keys]
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))


def reg_escape(text):
    return str(text).replace("\\", "\\\\").replace('"', '\\"')


def write_reg(path, content):
    root = "HKEY_CURRENT_USER\\SOFTWARE\\NORVAK\\Gembroke\\Gembroke.ini"
    lines = ["REGEDIT4", ""]
    for section, keys in content:
        lines.append("[%s\\%s]" % (root, section))
        lines += ['"%s"="%s"' % (k, reg_escape(v)) for k, v in keys]
        lines.append("")
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=2022)
    parser.add_argument("--extra", type=int, default=0,
                        help="unknown sections of 20 keys each to add to every file")
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--only", choices=["v20", "v21", "v22-target"], action="append",
                        help="write only this folder (may be given more than once)")
    args = parser.parse_args()
    for folder, version, writer, name in [("v20", 20, write_reg, "HKEY_CURRENT_USER.reg"),
                                          ("v21", 21, write_ini, "Gembroke.ini"),
                                          ("v22-target", 22, write_ini, "Gembroke.ini")]:
        if args.only and folder not in args.only:
            continue
        os.makedirs(os.path.join(args.out, folder), exist_ok=True)
        writer(os.path.join(args.out, folder, name), sections(version, args.seed, args.extra))


if __name__ == "__main__":
    main()
