#!/usr/bin/env python3
"""Decodes a received message with Python's email package, as a mail reader would.

usage: decode_mail.py MESSAGE OUTDIR
Writes OUTDIR/body (the decoded bytes of the text part), OUTDIR/attachment-N (the decoded bytes of each
attachment) with OUTDIR/attachment-N.name (its file name), OUTDIR/structure (one line a part: its
content type, transfer encoding and charset), and OUTDIR/subject and OUTDIR/from: those header fields
decoded (RFC 2047 words included) and written as UTF-8.
"""
import email.header
import email
import email.policy
import os
import sys

with open(sys.argv[1], "rb") as f:
    message = email.message_from_binary_file(f, policy=email.policy.compat32)
out = sys.argv[2]
for field in ("subject", "from"):
    value = message.get(field, "")
    with open(os.path.join(out, field), "w", encoding="utf-8") as f:
        f.write(str(email.header.make_header(email.header.decode_header(value))))
structure = []
attachments = 0
for part in message.walk():
    if part.is_multipart():
        structure.append("%s boundary=%s" % (part.get_content_type(), part.get_boundary()))
        continue
    structure.append("%s %s %s" % (part.get_content_type(), part.get("Content-Transfer-Encoding", "-"),
                                   part.get_content_charset()))
    data = part.get_payload(decode=True)
    if part.get_content_type() == "text/plain":
        with open(os.path.join(out, "body"), "wb") as f:
            f.write(data)
    else:
        attachments += 1
        with open(os.path.join(out, "attachment-%d" % attachments), "wb") as f:
            f.write(data)
        with open(os.path.join(out, "attachment-%d.name" % attachments), "w") as f:
            f.write(part.get_filename() or "")
with open(os.path.join(out, "structure"), "w") as f:
    f.write("".join(line + "\n" for line in structure))
