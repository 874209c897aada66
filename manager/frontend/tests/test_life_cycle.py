"""The whole account life cycle through the real binary, with mail caught by a real SMTP server:
configure, add, invite, accept with the temporary password from the delivered mail, request
registration through a friend, list pending requests, approve, change a password, list and search."""

import re

from conftest import error_line


def temporary_password(message) -> str:
    text = message.data.decode("latin-1")
    return re.search(r"Your temp password is (\S+) and", text).group(1)


def test_account_life_cycle(kelbax, mail):
    kelbax.write_configuration()
    kelbax.data_directory.mkdir(parents=True, exist_ok=True)

    # Configure, its password typed on a terminal with echo off.
    child = kelbax.spawn("-C", "username=Ana Maria Silva", "confirm-username=Ana Maria Silva",
                         "email=ana@example.org", "confirm-email=ana@example.org")
    child.expect_exact("Inform the new user's password:")
    child.sendline("Admin.Pass1")
    child.expect_exact("Confirm the new user's password:")
    child.sendline("Admin.Pass1")
    done = kelbax.finish(child)
    assert done.status == 0, done.stdout
    assert "Admin.Pass1" not in done.stdout
    assert done.stdout.splitlines()[-1] == "Account created successfully! Your nickname is: ana.silva."

    # Add an account whose password is typed now.
    added = kelbax.feed("-a", "username=Bruno Alves Costa", "confirm-username=Bruno Alves Costa",
                        "email=bruno@example.org", "confirm-email=bruno@example.org", "profile=2",
                        lines=["ana.silva", "Admin.Pass1", "Bruno.Pass1", "Bruno.Pass1"])
    assert added.status == 0, added.stdout
    assert added.stdout.endswith("Account created successfully! The new user's nickname is: bruno.costa.\n")

    # Invite; the temporary password arrives by mail only.
    invited = kelbax.feed("-i", "username=Carla Souza Dias", "confirm-username=Carla Souza Dias",
                          "email=carla@example.org", "confirm-email=carla@example.org", "profile=3",
                          lines=["ana.silva", "Admin.Pass1"])
    assert invited.status == 0, invited.stdout
    assert invited.stdout.endswith("User invited successfully! The new user's nickname is: carla.dias.\n")
    invitation = mail.messages()[-1]
    assert invitation.rcpt_tos == ["carla@example.org"]
    temporary = temporary_password(invitation)
    assert temporary not in invited.stdout
    assert "CGIs/kelBaxAcceptInvite.cgi?user=carla.dias" in invitation.data.decode("latin-1")

    # The invited account cannot log in before accepting.
    early = kelbax.feed("-p", lines=["carla.dias", temporary])
    # Its password is still empty, so no method can be told from it.
    assert (early.status, early.stdout) == (10, "Inform your nickname: Inform your password: "
                                            + error_line(10, "Invalid encryption algorithm"))

    accepted = kelbax.feed("-t", "user=carla.dias", lines=[temporary, "Carla.Pass1", "Carla.Pass1"])
    assert accepted.status == 0, accepted.stdout
    assert accepted.stdout.endswith("Invitation accepted!\n")

    # A newcomer asks Bruno to vouch for him.
    requested = kelbax.feed("-n", "username=Davi Lima Souza", "confirm-username=Davi Lima Souza",
                            "email=davi@example.org", "confirm-email=davi@example.org",
                            "friend-email=bruno@example.org", lines=["Davi.Pass1", "Davi.Pass1"])
    assert requested.status == 0, requested.stdout
    assert requested.stdout.endswith(
        "Request registered successfully! The new user's nickname is: davi.souza\n")
    request_mail = mail.messages()[-1]
    assert request_mail.rcpt_tos == ["bruno@example.org"]
    assert "user Davi Lima Souza has requested to register" in request_mail.data.decode("latin-1")

    pending = kelbax.run("-q", "user=bruno.costa")
    assert pending.status == 0, pending.stdout
    assert pending.stdout.splitlines() == [
        "Pending registration requests for bruno.costa:",
        "",
        "    %-20s%-40s%-40s" % ("NICKNAME", "NAME", "EMAIL"),
        " 1. %-20s%-40s%-40s" % ("davi.souza", "Davi Lima Souza", "davi@example.org"),
        "",
        " Total: 1.",
    ]
    waiting = kelbax.feed("-p", lines=["davi.souza", "Davi.Pass1"])
    assert waiting.stdout.endswith(error_line(53, "User still awaiting for approval"))
    assert waiting.status == 53

    # Only the friend may approve.
    wrong = kelbax.feed("-v", "user=davi.souza", "username=Davi Lima Souza", lines=["ana.silva", "Admin.Pass1"])
    assert (wrong.status, wrong.stdout) == (55, "Inform your nickname: Inform your password: "
                                            + error_line(55, "Request not found"))
    approved = kelbax.feed("-v", "user=davi.souza", "username=Davi Lima Souza",
                           lines=["bruno.costa", "Bruno.Pass1"])
    assert approved.status == 0, approved.stdout
    assert approved.stdout.endswith("Registration request successfully approved!\n")
    assert mail.messages()[-1].rcpt_tos == ["davi@example.org"]
    assert kelbax.run("-Q").stdout == error_line(54, "There is no registration request pending")

    # Carla changes her password; the old one stops working.
    changed = kelbax.feed("-p", lines=["carla.dias", "Carla.Pass1", "Carla.Pass2", "Carla.Pass2"])
    assert changed.status == 0, changed.stdout
    assert changed.stdout.endswith("User's password changed successfully.\n")
    assert kelbax.feed("-p", lines=["carla.dias", "Carla.Pass1"]).stdout.endswith(error_line(42, "Incorrect password"))

    row = " %2i. %-20s%-40s%-40s%-2s"
    listed = kelbax.run("-s")
    assert listed.status == 0
    assert listed.stdout.splitlines() == [
        "Users list:",
        "",
        "    %-20s%-40s%-40s%-8s" % ("NICKNAME", "NAME", "EMAIL", "PROFILE"),
        (row % (1, "ana.silva", "Ana Maria Silva", "ana@example.org", "1"))[1:],
        (row % (2, "bruno.costa", "Bruno Alves Costa", "bruno@example.org", "2"))[1:],
        (row % (3, "carla.dias", "Carla Souza Dias", "carla@example.org", "3"))[1:],
        (row % (4, "davi.souza", "Davi Lima Souza", "davi@example.org", "4"))[1:],
        "",
        " 4 Result(s).",
    ]

    found = kelbax.run("-S", "username=costa")
    assert found.status == 0
    assert found.stdout.splitlines()[2:] == [
        "    %-20s%-34s%-40s%-8s" % ("NICKNAME", "NAME", "EMAIL", "PROFILE"),
        (row % (1, "bruno.costa", "Bruno Alves Costa", "bruno@example.org", "2"))[1:],
        "",
        " Total: 1.",
    ]
    assert kelbax.run("-S", "language=portuguese", "profile=3").stdout.splitlines()[0] == "Resultados da pesquisa:"
