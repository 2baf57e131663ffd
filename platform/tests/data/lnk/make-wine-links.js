// Writes the links wine-*.lnk with the target's own shell. Run in a fresh wineboot prefix that holds
// C:\Program Files\Glimmer Bar\glimbar.exe and "readme with a long name.txt" beside it:
//     mkdir -p "$WINEPREFIX/drive_c/links" && cp make-wine-links.js "$WINEPREFIX/drive_c/" &&
//     wine cscript "C:\make-wine-links.js"
// then copy C:\links\<name>.lnk here as wine-<name>.lnk (envpath.lnk keeps Wine's reading of an
// unexpanded variable as a name relative to the working folder).
var sh = WScript.CreateObject("WScript.Shell");
function mk(name, target, args, dir, icon, desc) {
  var l = sh.CreateShortcut("C:\\links\\" + name);
  l.TargetPath = target;
  if (args) l.Arguments = args;
  if (dir) l.WorkingDirectory = dir;
  if (icon) l.IconLocation = icon;
  if (desc) l.Description = desc;
  l.Save();
}
mk("notepad.lnk", "C:\\windows\\notepad.exe");
mk("glimbar.lnk", "C:\\Program Files\\Glimmer Bar\\glimbar.exe", "/silent /start", "C:\\Program Files\\Glimmer Bar", "C:\\Program Files\\Glimmer Bar\\glimbar.exe,2", "Glimmer Bar toolbar");
mk("folder.lnk", "C:\\Program Files\\Glimmer Bar");
mk("longname.lnk", "C:\\Program Files\\Glimmer Bar\\readme with a long name.txt");
mk("missing.lnk", "C:\\Program Files\\Gone\\gone.exe");
mk("envpath.lnk", "%ProgramFiles%\\Glimmer Bar\\glimbar.exe");
mk("unc.lnk", "\\\\server\\share\\tool.exe");
