using System;
using Zorvex.Plix.Interop;

namespace Zorvex.Optira
{
    // Something drawn over an image.
    public interface IGraphic
    {
        string GraphicText { get; }
        string SelectedSpaceName { get; set; }
    }

    // A native graphic.
    public class Graphic : NativeObject, IGraphic
    {
        protected internal Graphic(IntPtr ownedHandle) : base(ownedHandle)
        {
        }

        public string GraphicText
        {
            get
            {
                string text = InteropMethods.GraphicGetText(Handle);
                GC.KeepAlive(this);
                return text;
            }
        }

        public string SelectedSpaceName
        {
            get
            {
                string name = InteropMethods.GraphicGetSelectedSpaceName(Handle);
                GC.KeepAlive(this);
                return name;
            }
            set
            {
                InteropMethods.GraphicSetSelectedSpaceName(Handle, value);
                GC.KeepAlive(this);
            }
        }
    }
}
