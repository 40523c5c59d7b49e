# A link out of the site to a folder whose link leads back in.
mkdir ../outside
ln -s "$PWD/webInput/d" ../outside/back
ln -s ../../../outside webInput/d/out
