rm webInput/assets/empty/.keep webOutput/emptyOld/.keep webOutput/assets/empty/.keep
# Links out of webOutput, to the folder beside the site and to its canary:
# pruning removes the links and never what they lead to.
ln -s "$PWD/../outside" webOutput/outside-link
ln -s ../../outside/canary.txt webOutput/assets/canary-link.txt
