rm webOutput/p.html/.keep
