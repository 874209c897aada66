"""Helpers shared by the listing and registration tests: a small population of accounts and
registration requests made through kelBax -n itself."""

from crypt_support import crypt

NEW_USER_PROMPTS = "Inform the new user's password:Confirm the new user's password:"
REGISTERED = "Request registered successfully! The new user's nickname is: "


def newcomer_arguments(name, email, friend_email):
    return [f"username={name}", f"confirm-username={name}", f"email={email}", f"confirm-email={email}",
            f"friend-email={friend_email}"]


def request_registration(kelbax, name, email, friend_email, password="Newcomer.1", *extra):
    """Runs -n with the password typed twice; asserts success and returns the new nickname."""
    done = kelbax.feed("-n", *newcomer_arguments(name, email, friend_email), *extra, lines=[password, password])
    assert done.status == 0, done.stdout
    assert done.stdout.startswith(NEW_USER_PROMPTS + REGISTERED), done.stdout
    assert done.stdout.endswith("\n") and done.stdout.count("\n") == 1
    return done.stdout[len(NEW_USER_PROMPTS + REGISTERED):-1]


def users_by_nickname(kelbax):
    """nickname -> (userId, encoding, profile, name, email) of the users file."""
    accounts = {}
    for line in kelbax.users_lines():
        user_id, nickname, encoding, profile, name, email = line.split(":")
        accounts[nickname] = (int(user_id), encoding, int(profile), name, email)
    return accounts


def request_lines(kelbax):
    """The requests as the store holds them, in the requests file's layout."""
    content = kelbax.stored_file("requesting.users")
    return content.decode("ascii").splitlines() if content else []


def encodes(password, encoding):
    return crypt(password, encoding) == encoding


def body(message):
    return message.parsed.get_content()

