rm webInput/assets/empty/.keep webOutput/emptyOld/.keep webOutput/assets/empty/.keep
ln -s /etc webOutput/etc-link
