using System.Reflection;
using System.Runtime.CompilerServices;

[assembly: AssemblyTitle("Zorvex.Optira.Framework.Net")]
[assembly: AssemblyVersion("10.0.0.0")]
[assembly: InternalsVisibleTo("Zorvex.Optira.Startup.Net")]
